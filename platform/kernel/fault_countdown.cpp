/*
 * Numbers the countable calls of all threads in one sequence and fails the one whose number the
 * environment gives. Callers ask CountdownFails before or in place of the real call, and it
 * reports the failure before it returns true. The setting is read once into a shared countdown,
 * while ReadFaultSetting checks the environment separately to explain a bad value.
 */
#include "kernel/fault_countdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "kernel/heap.h"
#include "kernel/setting_value.h"

namespace tp::kernel {
namespace {

constexpr const char* kSetting = "TESTPANEL_FAULT_AT";

// 0 when the value is not a usable N.
unsigned long ParseCallNumber(std::string_view text) {
    unsigned long n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Comparing the end rejects trailing text such as "7x", and from_chars itself takes no sign or
    // leading space. An explicit "0" also comes out as 0, hence unusable.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n > kMostFaultCalls) return 0;
    return n;
}

struct Countdown {
    // Set before TheCountdown hands out the object and only read afterwards, so unlike the call
    // count it need not be atomic.
    unsigned long failingCall = 0;  // 0: off
    std::atomic<unsigned long> calls{0};
    std::mutex reportMutex;
};

// Read once, at the first countable call; never destroyed, as detached
// threads may still count while the process ends.
Countdown& TheCountdown() {
    static Countdown* countdown = [] {
        auto* made = new Countdown;
        const char* value = std::getenv(kSetting);
        if (value != nullptr) made->failingCall = ParseCallNumber(value);
        return made;
    }();
    return *countdown;
}

const char* NameOf(FaultPoint point) {
    switch (point) {
    case FaultPoint::HeapAllocation: return "heap allocation";
    case FaultPoint::EventCreation: return "event creation";
    case FaultPoint::ThreadCreation: return "thread creation";
    case FaultPoint::FileOpen: return "file open";
    case FaultPoint::FileWrite: return "file write";
    case FaultPoint::FileSync: return "file sync";
    case FaultPoint::FileRename: return "file rename";
    case FaultPoint::DeviceOpen: return "device open";
    case FaultPoint::DeviceStart: return "device start";
    case FaultPoint::DeviceWrite: return "device write";
    case FaultPoint::DeviceRead: return "device read";
    }
    return "call";
}

// Plain system calls: the report itself is never counted.
void Report(Countdown& countdown, const std::string& line) {
    // Keeps a line whole among threads when write takes it in several pieces.
    std::lock_guard lock(countdown.reportMutex);
    const char* path = std::getenv("TESTPANEL_FAULT_REPORT");
    const bool toFile = path != nullptr && *path != '\0';
    const int fd = toFile ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : STDERR_FILENO;
    // Without its file the report is lost, but the chosen call still fails.
    if (fd < 0) return;
    for (std::size_t at = 0; at < line.size();) {
        const ssize_t n = ::write(fd, line.data() + at, line.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    if (toFile) ::close(fd);
}

}  // namespace

bool ReadFaultSetting(std::string* reason) {
    const char* value = std::getenv(kSetting);
    // A malformed value is an error here, whereas TheCountdown treats it as off.
    if (value == nullptr || *value == '\0' || ParseCallNumber(value) != 0) return true;
    *reason = std::string(kSetting) + " (a test setting) must be a number from 1 to " +
              std::to_string(kMostFaultCalls) + ", the call to fail, not " + QuoteSettingValue(value);
    return false;
}

bool CountdownFails(FaultPoint point, std::string_view site, std::string_view subject) {
    Countdown& countdown = TheCountdown();
    if (countdown.failingCall == 0) return false;
    // fetch_add gives the count before this call, so adding 1 numbers calls from 1. Being atomic,
    // it gives two simultaneous calls different numbers, and only one of them can match.
    const unsigned long call = countdown.calls.fetch_add(1) + 1;
    if (call != countdown.failingCall) return false;
    std::string where(site);
    // The site "WriteFile" with the subject "wavrec.wav" reads "WriteFile wavrec.wav"; without a
    // subject the site stands alone.
    if (!subject.empty()) where += " " + EscapeControls(subject);
    Report(countdown, "failed call " + std::to_string(call) + ": " + NameOf(point) + " (" + where + ")\n");
    return true;
}

void ReportFaultCountdown() {
    Countdown& countdown = TheCountdown();
    // The tally is written even if the run ended before the chosen call: with N = 50 and 12 calls
    // it says 12, which shows that nothing was failed.
    if (countdown.failingCall == 0) return;
    Report(countdown, "ended after " + std::to_string(countdown.calls.load()) + " calls with " +
                          std::to_string(HeapLiveBlocks()) + " heap blocks left\n");
}

}  // namespace tp::kernel
