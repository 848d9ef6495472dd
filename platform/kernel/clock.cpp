/*
 * Keeps platform time as a straight line over the steady clock: a base pair of wall and platform
 * times, and a speed. Reading the time extends that line to now. Changing the speed first moves
 * the base to the present, then wakes the registered waiters, whose WaitUntil loops compute new
 * wall deadlines. One mutex guards the line and another the list of waiters; SetClockSpeed
 * releases the first before it takes the second.
 */
#include "kernel/clock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "device/kernel.h"
#include "kernel/setting_value.h"

namespace tp::kernel {
namespace {

using WallClock = std::chrono::steady_clock;

// The longest single wait in wall time; only a deadline days away, or a very
// slow clock, reaches it.
constexpr auto kLongestWait = std::chrono::hours(24);

struct Waiter {
    std::condition_variable* cv;
    std::mutex* mutex;
};

struct Clock {
    std::mutex mutex;
    WallClock::time_point baseWall = WallClock::now();
    double basePlatformMs = 0;
    double speed = 1;

    std::mutex waitersMutex;
    std::vector<Waiter> waiters;
};

// Never destroyed: detached threads may still wait while the process ends.
Clock& TheClock() {
    static Clock* clock = new Clock;
    return *clock;
}

// The caller holds clock.mutex, as the three fields must belong together. With base 1000 ms and
// speed 50, a wall time 20 ms after the base gives 1000 + 20 * 50 = 2000.
double NowLocked(const Clock& clock, WallClock::time_point wall) {
    std::chrono::duration<double, std::milli> elapsed = wall - clock.baseWall;
    return clock.basePlatformMs + elapsed.count() * clock.speed;
}

// Starts the clock and reads its setting when the process starts.
const bool g_clockStarted = (ApplyClockSetting(), true);

}  // namespace

double PlatformNowMs() {
    Clock& clock = TheClock();
    std::lock_guard lock(clock.mutex);
    return NowLocked(clock, WallClock::now());
}

double ClockSpeed() {
    Clock& clock = TheClock();
    std::lock_guard lock(clock.mutex);
    return clock.speed;
}

bool SetClockSpeed(double factor) {
    // Written as a negation so that NaN, which compares false with everything, is refused too.
    if (!(factor > 0) || !std::isfinite(factor)) {
        return false;
    }
    Clock& clock = TheClock();
    {
        std::lock_guard lock(clock.mutex);
        WallClock::time_point wall = WallClock::now();
        // The base moves before the speed changes; otherwise the time already elapsed would be
        // rescaled. After 100 wall ms at speed 1, a change to 50 goes on from 100, not from 5000.
        clock.basePlatformMs = NowLocked(clock, wall);
        clock.baseWall = wall;
        clock.speed = factor;
    }
    // Held through the loop: ~ClockWaiter needs this mutex to unregister, so each cv and mutex in
    // the list outlives its notice.
    std::lock_guard lock(clock.waitersMutex);
    for (const Waiter& waiter : clock.waiters) {
        // A waiter holds its mutex from reading the speed until it sleeps.
        { std::lock_guard waiterLock(*waiter.mutex); }
        waiter.cv->notify_all();
    }
    return true;
}

bool ParseClockSpeed(std::string_view text, double* factor, std::string* reason) {
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    double value = copy.empty() ? 0 : std::strtod(copy.c_str(), &end);
    bool whole = !copy.empty() && end == copy.c_str() + copy.size();
    // strtod alone would also take "inf", "nan", hexadecimal and leading spaces; this character
    // set keeps them out.
    bool plain = copy.find_first_not_of("0123456789.eE+-") == std::string::npos;
    if (!whole || !plain || errno == ERANGE || !(value >= kMinClockSpeed && value <= kMaxClockSpeed)) {
        *reason = "TESTPANEL_CLOCK_SPEED must be a number from 0.01 to 1000 (a factor such as 1 or 50), not " +
                  QuoteSettingValue(copy);
        return false;
    }
    *factor = value;
    return true;
}

bool ReadClockSetting(double* factor, std::string* reason) {
    const char* setting = std::getenv("TESTPANEL_CLOCK_SPEED");
    if (setting == nullptr || *setting == '\0') {
        *factor = 1;
        return true;
    }
    return ParseClockSpeed(setting, factor, reason);
}

bool ApplyClockSetting() {
    // Makes the clock even when the setting is malformed and SetClockSpeed is not reached, so time
    // counts from here.
    TheClock();
    double factor = 1;
    std::string reason;
    return ReadClockSetting(&factor, &reason) && SetClockSpeed(factor);
}

namespace detail {

ClockWaiter::ClockWaiter(std::condition_variable& cv, std::unique_lock<std::mutex>& lock)
    : cv_(cv), lock_(lock) {
    Clock& clock = TheClock();
    // The predicate may turn true while the lock is released, so WaitUntil tests it again after
    // this constructor.
    lock_.unlock();
    {
        std::lock_guard waitersLock(clock.waitersMutex);
        try {
            clock.waiters.push_back({&cv_, lock_.mutex()});
        } catch (...) {
            // Unregistered, the wait keeps the speed it started with.
        }
    }
    lock_.lock();
}

ClockWaiter::~ClockWaiter() {
    Clock& clock = TheClock();
    lock_.unlock();
    {
        std::lock_guard waitersLock(clock.waitersMutex);
        for (auto it = clock.waiters.begin(); it != clock.waiters.end(); ++it) {
            // Threads waiting on the same pair have equal entries, so one is erased, whichever
            // thread added it.
            if (it->cv == &cv_ && it->mutex == lock_.mutex()) {
                clock.waiters.erase(it);
                break;
            }
        }
    }
    lock_.lock();
}

WallClock::time_point WallDeadline(double deadlineMs, double nowMs) {
    double speed = ClockSpeed();
    WallClock::time_point wall = WallClock::now();
    std::chrono::duration<double, std::milli> wait((deadlineMs - nowMs) / speed);
    // A capped wait ends before its platform deadline; WaitUntil then sees time remaining and
    // waits again.
    if (!(wait < kLongestWait)) {
        return wall + kLongestWait;
    }
    // Rounded up so that the wait does not end just short of the deadline. With 500 platform ms
    // left at speed 50, it is 10 wall ms.
    return wall + std::chrono::ceil<WallClock::duration>(wait);
}

}  // namespace detail

void SleepPlatformMs(double ms) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    double deadline = ms == kNever ? kNever : PlatformNowMs() + ms;
    // Nobody else knows this cv, and the predicate stays false, so a wake-up for a speed change
    // only leads to a new deadline.
    WaitUntil(cv, lock, deadline, [] { return false; });
}

}  // namespace tp::kernel

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    tp::kernel::SleepPlatformMs(milliseconds == INFINITE ? tp::kernel::kNever
                                                         : static_cast<double>(milliseconds));
}

DWORD GetTickCount() {
    // Wraps after 49.7 days, as on the device.
    double now = tp::kernel::PlatformNowMs();
    // Goes through 64 bits because converting a double too large for DWORD is undefined;
    // 4294967301 ms gives 5.
    return static_cast<DWORD>(static_cast<std::uint64_t>(now) & 0xFFFFFFFFu);
}
