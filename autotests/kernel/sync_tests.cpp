// Events, waits, threads and the platform clock.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "device/kernel.h"
#include "kernel_fixture.h"
#include "kernel/clock.h"
#include "kernel/threads.h"
#include "testing/kernel_control.h"

namespace {

using Events = kernel_test::ControlsTest;

// The tests run events, waits and threads against the platform clock, whose speed they raise so
// that waits of seconds or minutes end within milliseconds. Waits, Sleep and GetTickCount all
// follow that clock, so durations are compared in its time and not in wall time. The fixtures
// reset the kernel's controls after each test. The later tests check the clock itself: it never
// goes back when its speed changes, and it refuses a malformed speed setting.
TEST_F(Events, ResetModesAndInitialState) {
    // O: a wait succeeds, T: it times out, s: SetEvent, r: ResetEvent.
    struct Case {
        BOOL manual;
        BOOL initial;
        // Spaces only group the steps. In "T sOT ssOT srT" an auto-reset event starts unset and
        // times out; one set lets one wait through; two sets in a row still let only one through;
        // a set followed by a reset lets none through.
        const char* script;
    } cases[] = {
        {FALSE, TRUE, "OT sOT"},
        {FALSE, FALSE, "T sOT ssOT srT"},
        {TRUE, TRUE, "OO rT sOO"},
        {TRUE, FALSE, "T sOOO rTT"},
    };
    for (const Case& c : cases) {
        HANDLE event = CreateEventW(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(event, nullptr);
        // Holds the steps done so far, so a failure message shows where in the script it happened.
        std::string done;
        for (const char* step = c.script; *step != '\0'; ++step) {
            done += *step;
            switch (*step) {
            case 'O':
                // A time-out of 0 makes the wait a poll: it reports the state at once and, on an
                // auto-reset event, also consumes the signal.
                EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << done;
                break;
            case 'T':
                EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << done;
                break;
            case 's':
                EXPECT_TRUE(SetEvent(event));
                break;
            case 'r':
                EXPECT_TRUE(ResetEvent(event));
                break;
            default:
                break;
            }
        }
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST_F(Events, NamedEventsAreRefused) {
    SetLastError(0);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"StartEvent"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(Events, TimeOutRunsOnTheSpedUpClock) {
    // At 1000 times real speed the wait of 5000 ms takes about 5 ms of wall time.
    tp::testing::SetClockSpeed(1000);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD before = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_TIMEOUT);
    // The unsigned difference stays right even if the 32-bit tick count wraps between the two
    // readings.
    EXPECT_GE(GetTickCount() - before, 5000u) << "woke before its time-out";
    before = GetTickCount();
    Sleep(2000);
    EXPECT_GE(GetTickCount() - before, 2000u);
    CloseHandle(event);
}

TEST_F(Events, SpeedChangeDuringWaitIsHonoured) {
    // The wait begins at real time, with a time-out of a minute; the speed
    // then goes up and the wait must end long before a minute of wall time.
    // Repeated, so that the change also lands while a wait is just beginning.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int round = 0; round < 20; ++round) {
        // Each round must begin at real time again, since the round before left the clock sped up.
        tp::testing::SetClockSpeed(1);
        double start = tp::kernel::PlatformNowMs();
        std::atomic<DWORD> result{0};
        std::thread waiter([&] { result = WaitForSingleObject(event, 60000); });
        // Odd rounds give the waiter a chance to get into its wait before the change, while even
        // rounds change the speed straight away.
        if (round % 2 == 1) std::this_thread::yield();
        // At this speed the minute passes in 0.6 ms. A wait that worked out its wall-clock
        // deadline only once, at speed 1, would hold the join below for a full minute.
        tp::testing::SetClockSpeed(100000);
        waiter.join();
        // The event is never set, so a time-out is the only right result in every round.
        EXPECT_EQ(result.load(), WAIT_TIMEOUT);
        EXPECT_GE(tp::kernel::PlatformNowMs() - start, 60000.0);
    }
    CloseHandle(event);
}

TEST_F(Events, TimedWaitAtRealTimeSleepsOnce) {
    // At speed 1 a timed wait is one sleep in the kernel, not a loop that
    // wakes up to look at the clock: its thread gives up the processor a
    // handful of times at most (once to sleep, perhaps on a lock).
    if (TP_TARGET_EMULATOR[0] != '\0') {
        GTEST_SKIP() << "under the emulator (" TP_TARGET_EMULATOR ") a thread's context switches are the emulator's";
    }
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    long switches = -1;
    // RUSAGE_THREAD counts for the calling thread alone, so the waits run on a thread of their own
    // and both readings are taken there.
    std::thread waiter([&] {
        rusage before{};
        rusage after{};
        ::getrusage(RUSAGE_THREAD, &before);
        EXPECT_EQ(WaitForSingleObject(event, 300), WAIT_TIMEOUT);
        Sleep(200);
        ::getrusage(RUSAGE_THREAD, &after);
        // ru_nvcsw counts the times the thread gave up the processor by itself. One wait and one
        // Sleep need about two, and the limit of 4 leaves room for a lock or two, but not for
        // polling through 500 ms.
        switches = after.ru_nvcsw - before.ru_nvcsw;
    });
    waiter.join();
    EXPECT_LE(switches, 4) << "a wait of 500 ms woke up " << switches << " times";
    CloseHandle(event);
}

TEST_F(Events, SetWakesWaitersOfOtherThreads) {
    // The waiter that gets no signal has to run out its 10000 ms, which takes about 100 ms at this
    // speed.
    tp::testing::SetClockSpeed(100);
    // An auto-reset event set once releases exactly one of two waiters.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::atomic<int> timedOut{0};
    auto wait = [&] {
        DWORD result = WaitForSingleObject(event, 10000);
        (result == WAIT_OBJECT_0 ? released : timedOut)++;
    };
    std::thread first(wait);
    std::thread second(wait);
    // The set may come before either thread is waiting. The event then stays signalled until the
    // first wait takes it, so the counts are the same in any order.
    EXPECT_TRUE(SetEvent(event));
    first.join();
    second.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(timedOut.load(), 1);

    // A manual-reset event releases every waiter, however long they would wait.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> through{0};
    // The comparison yields 0 or 1 and is added to the count. As the wait has no time-out, a
    // thread that arrives after the set gets through only because a manual-reset event stays
    // signalled.
    auto pass = [&] { through += WaitForSingleObject(gate, INFINITE) == WAIT_OBJECT_0; };
    std::thread a(pass), b(pass), c(pass);
    SetEvent(gate);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(through.load(), 3);
    CloseHandle(event);
    CloseHandle(gate);
}

TEST_F(Events, ClosingDuringAWaitIsSafe) {
    tp::testing::SetClockSpeed(100);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> result{0};
    std::thread waiter([&] {
        // Signals just before the wait begins, so the close in the main thread may fall shortly
        // before it or during it. That is why two results are accepted below.
        SetEvent(started);
        // 3000 ms are about 30 ms of wall time here, which bounds the test even though nobody sets
        // the event.
        result = WaitForSingleObject(event, 3000);
    });
    WaitForSingleObject(started, INFINITE);
    EXPECT_TRUE(CloseHandle(event));
    waiter.join();
    // The wait keeps the object alive and ends by its time-out (or, had it not
    // begun yet, fails on the closed handle); it never touches freed memory.
    EXPECT_TRUE(result.load() == WAIT_TIMEOUT || result.load() == WAIT_FAILED) << result.load();
    CloseHandle(started);
}

using Threads = kernel_test::ControlsTest;

// The exit code travels inside the pointer itself. It goes through uintptr_t because a pointer
// cannot be cast to a 32-bit DWORD directly on a 64-bit build.
DWORD ReturnParameter(LPVOID parameter) {
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

TEST_F(Threads, HandleIsSignalledAtTheEndWithTheExitCode) {
    // STILL_ACTIVE itself is left out, as GetExitCodeThread reports that value for a running
    // thread and the two could not be told apart. Its neighbour and the largest DWORD must come
    // through unchanged.
    const DWORD codes[] = {0, 1, 42, STILL_ACTIVE + 1, 0xFFFFFFFF};
    std::size_t running = tp::kernel::RunningThreadCount();
    for (DWORD code : codes) {
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, ReturnParameter,
                                     reinterpret_cast<LPVOID>(std::uintptr_t{code}), 0, &id);
        ASSERT_NE(thread, nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, GetCurrentThreadId());
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        // A successful wait does not consume the signal of a thread, unlike that of an auto-reset
        // event.
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
        DWORD exitCode = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(exitCode, code);
        // The thread must have left the count by the time its handle is signalled, even though the
        // handle is still open.
        EXPECT_EQ(tp::kernel::RunningThreadCount(), running);
        EXPECT_TRUE(CloseHandle(thread));
    }
}

// Shared by a test and its thread. It lives on the test's stack, so the test must not return
// before done is set. The test owns both events and closes them.
struct Blocked {
    HANDLE go;
    HANDLE done;
    DWORD seenId;
};

DWORD WaitForGo(LPVOID parameter) {
    auto* blocked = static_cast<Blocked*>(parameter);
    // Stored before done is set, so that the test may read it once its wait on done has returned.
    blocked->seenId = GetCurrentThreadId();
    WaitForSingleObject(blocked->go, INFINITE);
    SetEvent(blocked->done);
    return 7;
}

TEST_F(Threads, RunningThreadAndItsClosedHandle) {
    Blocked blocked{CreateEventW(nullptr, TRUE, FALSE, nullptr),
                    CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    std::size_t running = tp::kernel::RunningThreadCount();
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGo, &blocked, 0, &id);
    ASSERT_NE(thread, nullptr);
    // The count must include the thread as soon as CreateThread returns, whether or not its
    // function has begun.
    EXPECT_EQ(tp::kernel::RunningThreadCount(), running + 1);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    // Closing the handle of a running thread lets it run on.
    EXPECT_TRUE(CloseHandle(thread));
    // The thread still runs, but the closed handle value no longer leads to it.
    EXPECT_FALSE(GetExitCodeThread(thread, &exitCode));
    SetEvent(blocked.go);
    // With the thread's handle closed, this event is the only way left to learn that the thread is
    // through.
    EXPECT_EQ(WaitForSingleObject(blocked.done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(blocked.seenId, id);
    CloseHandle(blocked.go);
    CloseHandle(blocked.done);
}

TEST_F(Threads, RefusedRequests) {
    DWORD id = 5;
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, ReturnParameter, nullptr, CREATE_SUSPENDED, &id), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, &id), nullptr);
    // The last error is not cleared after the first refusal, but this code differs from the one
    // before, so a stale value cannot pass.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Once the thread has ended, the null pointer is the only thing left for GetExitCodeThread to
    // refuse.
    WaitForSingleObject(thread, INFINITE);
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(thread, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(thread);
}

DWORD SleepForEver(LPVOID) {
    Sleep(INFINITE);
    return 0;
}

TEST(ThreadsDeathTest, RunningThreadsDoNotKeepTheProcess) {
    GTEST_FLAG_SET(death_test_style, TP_DEATH_TEST_STYLE);
    // The statement runs in a child process. One thread's handle is closed and the other's stays
    // open, and neither may hold up the exit. Status 3 shows that the child got as far as its own
    // exit call.
    EXPECT_EXIT(
        {
            CloseHandle(CreateThread(nullptr, 0, SleepForEver, nullptr, 0, nullptr));
            HANDLE still = CreateThread(nullptr, 0, SleepForEver, nullptr, 0, nullptr);
            (void)still;
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

using Clock = kernel_test::ControlsTest;

TEST_F(Clock, NeverRunsBackwards) {
    double first = tp::kernel::PlatformNowMs();
    tp::testing::SetClockSpeed(1000);
    double second = tp::kernel::PlatformNowMs();
    // A slowdown is the risky change: if the new factor were applied to time already passed, 10 ms
    // run at 1000 would shrink from 10000 to 0.01 and the clock would jump back.
    tp::testing::SetClockSpeed(0.001);
    double third = tp::kernel::PlatformNowMs();
    tp::testing::SetClockSpeed(1);
    EXPECT_LE(first, second);
    EXPECT_LE(second, third);
    EXPECT_FALSE(tp::kernel::SetClockSpeed(0));
    EXPECT_FALSE(tp::kernel::SetClockSpeed(-3));
    // The two refused speeds must leave the speed of 1 set before them.
    EXPECT_EQ(tp::kernel::ClockSpeed(), 1.0);
}

TEST_F(Clock, SpeedSetting) {
    struct Case {
        const char* text;
        bool valid;
        double factor;
    } cases[] = {
        {"1", true, 1},   {"50", true, 50}, {"0.5", true, 0.5}, {"2e2", true, 200},
        {"", false, 0},   {"0", false, 0},  {"-4", false, 0},   {"fast", false, 0},
        {"5x", false, 0}, {" 5", false, 0}, {"inf", false, 0},  {"nan", false, 0},
        {"1e999", false, 0},
        // The documented range: 0.01 to 1000.
        {"0.01", true, 0.01}, {"1000", true, 1000}, {"1e3", true, 1000},
        {"0.0099", false, 0}, {"1000.5", false, 0}, {"1e308", false, 0}, {"1e-5", false, 0},
        {"1e-300", false, 0}, {"5\n", false, 0},
    };
    for (const Case& c : cases) {
        // A value no valid case expects, so a parser that accepts the text without storing a
        // factor is caught.
        double factor = -1;
        std::string reason;
        EXPECT_EQ(tp::kernel::ParseClockSpeed(c.text, &factor, &reason), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(factor, c.factor) << c.text;
        } else {
            EXPECT_NE(reason.find("TESTPANEL_CLOCK_SPEED"), std::string::npos) << reason;
            // The text "5\n" has a line break of its own, which must not get into the message
            // unchanged.
            EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
        }
    }
}

// A malformed setting leaves the clock as it was: the program refuses it
// once it has answered its arguments.
TEST(ClockSetting, AMalformedValueChangesNothingAndIsReported) {
    // Read and not assumed to be 1, because the clock may already run at another speed when this
    // test starts.
    const double before = tp::kernel::ClockSpeed();
    ::setenv("TESTPANEL_CLOCK_SPEED", "quick", 1);
    EXPECT_FALSE(tp::kernel::ApplyClockSetting());
    EXPECT_EQ(tp::kernel::ClockSpeed(), before);
    double factor = 0;
    std::string reason;
    EXPECT_FALSE(tp::kernel::ReadClockSetting(&factor, &reason));
    EXPECT_NE(reason.find("TESTPANEL_CLOCK_SPEED"), std::string::npos) << reason;
    ::unsetenv("TESTPANEL_CLOCK_SPEED");
    // An unset variable is no error: it reads as the normal speed of 1.
    EXPECT_TRUE(tp::kernel::ReadClockSetting(&factor, &reason));
    EXPECT_EQ(factor, 1);
}

}  // namespace
