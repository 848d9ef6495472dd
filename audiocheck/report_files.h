// Where the reports of a run go, and writing them all or none: every report
// is written whole to a temporary beside its file first, and only then are
// the temporaries renamed over the files.
#pragma once

#include <string>
#include <vector>

namespace audiocheck {

struct ReportFile {
    std::string option;  // the option that named it: "--json"
    std::string path;    // "-": standard output
    std::string text;    // what goes in it, at the end of the run
};

// Asked before the checks run, so that a long run is not lost at its end:
// each path is a regular file (a symlink counts as its target) or a new
// file in a folder that takes one; no two reports share a file, and at most
// one takes standard output. False with a one-line reason.
bool CheckReportFiles(const std::vector<ReportFile>& files, std::string* error);

// Writes every report, or none: a failure leaves every earlier file as it
// was and no temporary behind. Temporaries that a killed run left in these
// folders are removed first. False with a one-line reason; false without
// one once StopReportWrites was called.
bool WriteReportFiles(const std::vector<ReportFile>& files, std::string* error);

// For the end of a run on a signal: waits until a write under way is done
// (its temporaries are renamed or removed), lets no later one begin, and
// says whether the reports were written.
bool StopReportWrites();

}  // namespace audiocheck
