// The fault countdown, a test setting of both programs: TESTPANEL_FAULT_AT=N
// fails the N-th call, counted from the process's start, of every call that
// can fail on a real machine (a heap block, an event or a thread, a file's
// open, write, sync and rename, a sound device's open, start, write and
// read), so that a test can walk a run's failure points one by one. Unset,
// nothing is counted and nothing fails.
//
// What the countdown did goes to the file TESTPANEL_FAULT_REPORT names
// (standard error when it is unset): the failed call's line at the moment it
// fails, so that a reader of the program's output knows it came first, and a
// tally at the process's end:
//   failed call 7: file write (WriteFile wavrec.wav)
//   ended after 12 calls with 0 heap blocks left
#pragma once

#include <string>
#include <string_view>

namespace tp::kernel {

enum class FaultPoint {
    HeapAllocation,
    EventCreation,
    ThreadCreation,
    FileOpen,
    FileWrite,
    FileSync,
    FileRename,
    DeviceOpen,
    DeviceStart,
    DeviceWrite,
    DeviceRead,
};

// The largest N taken: no run of either program comes near it.
inline constexpr unsigned long kMostFaultCalls = 100000000;

// Checks TESTPANEL_FAULT_AT: unset or empty (off), or a number from 1 to
// kMostFaultCalls. False with a one-line reason naming the setting otherwise.
bool ReadFaultSetting(std::string* reason);

// Counts one call that can fail at `point`; true when it is the one to fail,
// which is then reported. `site` names the call, `subject` what it works on
// (a file's name), if anything.
bool CountdownFails(FaultPoint point, std::string_view site, std::string_view subject = {});

// The process ends: the tally is reported (nothing when the countdown is off).
void ReportFaultCountdown();

}  // namespace tp::kernel
