// The one platform clock. Sleep, every wait's time-out, GetTickCount and the
// sound cards' pacing run on it; a test may run it faster than wall time.
//
// Platform time is milliseconds since the process started. When the speed
// changes, the time goes on from where it stood (it never jumps back), and
// every WaitUntil in progress recomputes its wall-clock deadline. Between
// speed changes a timed wait is one wait on its condition variable with the
// wall-clock deadline: it does not wake up to look at the clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

namespace tp::kernel {

// A deadline that never comes.
inline constexpr double kNever = std::numeric_limits<double>::infinity();

double PlatformNowMs();
double ClockSpeed();
// `factor` must be positive and finite; false (and no change) otherwise.
bool SetClockSpeed(double factor);

// The range of TESTPANEL_CLOCK_SPEED: slower never ends a test, faster
// leaves the sound cards' pacing no real time to work in.
inline constexpr double kMinClockSpeed = 0.01;
inline constexpr double kMaxClockSpeed = 1000;

// Reads the value of TESTPANEL_CLOCK_SPEED: a number from kMinClockSpeed to
// kMaxClockSpeed such as "1", "50" or "0.5". False with a one-line reason
// otherwise.
bool ParseClockSpeed(std::string_view text, double* factor, std::string* reason);
// Reads TESTPANEL_CLOCK_SPEED from the environment: unset or empty is speed 1.
// False with ParseClockSpeed's reason when the value is not usable.
bool ReadClockSetting(double* factor, std::string* reason);
// Applies TESTPANEL_CLOCK_SPEED (unset or empty: speed 1). Runs by itself once
// when the process starts; a malformed value leaves speed 1 and gives false,
// and refusing it is the program's business once it has read its arguments
// (so that --help and --version answer whatever the settings say).
bool ApplyClockSetting();

namespace detail {
// A wait in progress, told when the speed changes. A speed change takes the
// waiter's mutex before it notifies, so a waiter that read the old speed is
// already asleep on `cv` and cannot miss the notice. The waiter's mutex is
// released while it (un)registers, so the two locks are never taken in the
// other order.
class ClockWaiter {
public:
    ClockWaiter(std::condition_variable& cv, std::unique_lock<std::mutex>& lock);
    ~ClockWaiter();
    ClockWaiter(const ClockWaiter&) = delete;
    ClockWaiter& operator=(const ClockWaiter&) = delete;

private:
    std::condition_variable& cv_;
    std::unique_lock<std::mutex>& lock_;
};
// The wall time at which the platform reaches `deadlineMs` at today's speed
// (at most a day away, so that the wall-clock arithmetic cannot overflow).
std::chrono::steady_clock::time_point WallDeadline(double deadlineMs, double nowMs);
}  // namespace detail

// Waits on `cv` (with `lock` held, as condition_variable::wait) until `pred`
// holds or the platform time reaches `deadlineMs` (kNever: no time-out).
// `pred` runs with `lock` held, and once it has said true the wait ends at
// once, so it may take what it found (an auto-reset event takes its signal).
// Gives pred()'s last value. While it waits, `lock` may be released and taken
// again (as in any condition-variable wait), also before it returns.
template <class Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double deadlineMs,
               Pred pred) {
    if (pred()) {
        return true;
    }
    detail::ClockWaiter waiter(cv, lock);
    while (!pred()) {
        double now = PlatformNowMs();
        if (now >= deadlineMs) {
            return false;
        }
        if (deadlineMs == kNever) {
            cv.wait(lock);
        } else {
            cv.wait_until(lock, detail::WallDeadline(deadlineMs, now));
        }
    }
    return true;
}

// Sleeps for `ms` platform milliseconds (kNever: for ever).
void SleepPlatformMs(double ms);

}  // namespace tp::kernel
