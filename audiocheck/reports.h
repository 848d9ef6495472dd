// The reports of a run: the table for a person, JSON and JUnit for machines.
#pragma once

#include <string>
#include <vector>

#include "checks.h"

namespace audiocheck {

// The JSON report's schema name; its version goes up when a field changes
// meaning or goes away (new fields keep it).
inline constexpr const char* kJsonSchema = "audiocheck-report";
inline constexpr int kJsonSchemaVersion = 1;

struct RunSummary {
    const Options& options;
    std::string version;  // the program's
    std::string driver;   // the driver that ran
    std::vector<CheckResult> results;
    bool Passed() const;
};

std::string ResultTable(const RunSummary& summary);
std::string JsonReport(const RunSummary& summary);
std::string JunitReport(const RunSummary& summary);

}  // namespace audiocheck
