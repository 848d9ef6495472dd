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

// The runs of one check in a run of the program: more than one with
// --repeat, --for or its name given twice.
struct CheckSeries {
    std::string name;
    std::vector<const CheckResult*> runs;  // in the order run
    unsigned failures = 0;
    std::vector<double> latenciesMs;  // of the runs that measured one, in ascending order
    unsigned underruns = 0;           // over all the runs
    unsigned overruns = 0;
    double MedianLatencyMs() const;
    // "20 runs, 0 failed, latency min 2.0 ms, median 2.3 ms, max 3.1 ms, 1 underrun"
    std::string Summary() const;
};
// In the order of each check's first run.
std::vector<CheckSeries> SeriesOf(const std::vector<CheckResult>& results);

// The table, as the parts a run prints while it goes: the head, each
// check's lines as it finishes, then a line for each check that ran more
// than once (its count, failures and latency), and the tally at the end.
std::string TableHead();
std::string TableLines(const CheckResult& result);
std::string TableSeries(const std::vector<CheckResult>& results);
std::string TableTally(const std::vector<CheckResult>& results);
std::string ResultTable(const RunSummary& summary);

// The streams' format as the JSON reports give it, one shape everywhere.
Json FormatJson(unsigned rate, unsigned bits, unsigned channels);
std::string JsonReport(const RunSummary& summary);
std::string JunitReport(const RunSummary& summary);

}  // namespace audiocheck
