// The reports of a run: the table for a person, JSON and JUnit for machines.
#pragma once

#include <string>
#include <vector>

#include "checks.h"

namespace audiocheck {

// The JSON report's schema name; its version goes up when a field changes
// meaning or goes away (new fields keep it).
inline constexpr const char* kJsonSchema = "audiocheck-report";
inline constexpr int kJsonSchemaVersion = 2;

struct RunSummary {
    const Options& options;
    std::string version;  // the program's
    std::string driver;   // the driver that ran
    std::string device;   // the ALSA PCM of device 0; empty for the virtual card
    std::string startedUtc;  // when the run began, "YYYY-MM-DDTHH:MM:SS" in UTC
    std::string hostname;
    std::vector<CheckResult> results;
    bool Passed() const;
};

// The table, as the parts a run prints while it goes: the head, each
// check's lines as it finishes, the tally at the end.
std::string TableHead();
std::string TableLines(const CheckResult& result);
std::string TableTally(const std::vector<CheckResult>& results);
std::string ResultTable(const RunSummary& summary);

// The streams' format as the JSON reports give it, one shape everywhere.
Json FormatJson(unsigned rate, unsigned bits, unsigned channels);
std::string JsonReport(const RunSummary& summary);
std::string JunitReport(const RunSummary& summary);

}  // namespace audiocheck
