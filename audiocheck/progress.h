// The progress line on standard error while a check runs longer than a
// second: which check and what it does, platform time elapsed of expected,
// the input level.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace audiocheck {

class Progress {
public:
    // Shown only when `enabled` (stderr is a terminal and --quiet is off).
    explicit Progress(bool enabled) : enabled_(enabled) {}
    ~Progress() { End(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `doing`: what the check does meanwhile, as "playing the test sound".
    void Begin(const std::string& check, const std::string& doing, unsigned expectedMs);
    void Update(unsigned elapsedMs, std::optional<double> inputDbfs = std::nullopt);
    // Takes the line away, so the table starts on a clean line.
    void End();

private:
    bool enabled_;
    bool shown_ = false;
    std::string check_;
    std::string doing_;
    unsigned expectedMs_ = 0;
    std::chrono::steady_clock::time_point began_;
};

}  // namespace audiocheck
