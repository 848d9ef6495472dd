/*
 * Keeps one status line on standard error, rewritten in place. Begin names the check and starts
 * the clock, Update redraws the line and End wipes it; after End, updates print nothing until the
 * next Begin.
 */
#include "progress.h"

#include <cstdio>

#include "analysis/analysis.h"

namespace audiocheck {

void Progress::Begin(const std::string& check, const std::string& doing, unsigned expectedMs) {
    // Must come first: End clears check_, which is set next.
    End();
    check_ = check;
    doing_ = doing;
    expectedMs_ = expectedMs;
    began_ = std::chrono::steady_clock::now();
}

void Progress::Update(unsigned elapsedMs, std::optional<double> inputDbfs) {
    // A person looks at the line only when the wait is long enough to wonder.
    if (!enabled_ || check_.empty() || std::chrono::steady_clock::now() - began_ < std::chrono::seconds(1)) {
        return;
    }
    char level[32] = "";
    if (inputDbfs && *inputDbfs <= analysis::kSilenceDbfs) {
        std::snprintf(level, sizeof level, ", input silent");
    } else if (inputDbfs) {
        std::snprintf(level, sizeof level, ", input %.1f dBFS", *inputDbfs);
    }
    // The carriage return goes back over the old line, and the escape erases what a longer one
    // left behind.
    std::fprintf(stderr, "\r%s: %s, %.1f s of %.1f s%s\033[K", check_.c_str(), doing_.c_str(), elapsedMs / 1000.0,
                 expectedMs_ / 1000.0, level);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::End() {
    // Wiped only if drawn, so a quiet run emits no escape codes.
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    shown_ = false;
    check_.clear();
}

}  // namespace audiocheck
