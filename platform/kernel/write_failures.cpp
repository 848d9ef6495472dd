/*
 * Keeps one-shot fault rules for file writes and for closes of replaced files, each kind with its
 * own running call count. The setters turn "the n-th from now" into an absolute call number; the
 * Next functions count a call and use up the rule that matches it. Both sides share one record
 * behind one mutex, so a test thread can set rules while another thread writes.
 */
#include "kernel/write_failures.h"

#include <mutex>
#include <vector>

#include "device/kernel.h"

namespace tp::kernel {
namespace {

struct Rule {
    std::uint64_t call;  // absolute call number
    WriteVerdict verdict;
};

struct Counted {
    std::uint64_t calls = 0;
    std::vector<Rule> rules;
};

struct WriteFailures {
    std::mutex mutex;
    Counted writes;
    Counted closes;
};

// Allocated once and not deleted, so a call made during static destruction still finds the record
// and its mutex.
WriteFailures& TheFailures() {
    static WriteFailures* failures = new WriteFailures;
    return *failures;
}

void AddRule(Counted WriteFailures::*which, int n, WriteVerdict verdict) {
    if (n < 1) {
        return;
    }
    WriteFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    Counted& counted = failures.*which;
    // With 5 calls counted, n = 1 gives 6, the number the next call will get.
    counted.rules.push_back({counted.calls + static_cast<std::uint64_t>(n), verdict});
}

WriteVerdict Next(Counted WriteFailures::*which) {
    WriteFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    Counted& counted = failures.*which;
    std::uint64_t call = ++counted.calls;
    // Of two rules for the same call, the one added first wins.
    for (auto it = counted.rules.begin(); it != counted.rules.end(); ++it) {
        if (it->call == call) {
            WriteVerdict verdict = it->verdict;
            counted.rules.erase(it);
            return verdict;
        }
    }
    return {};
}

}  // namespace

void WriteFailNumber(int n, DWORD lastError) {
    AddRule(&WriteFailures::writes, n, {WriteFault::Fail, lastError});
}

void WriteShortNumber(int n, DWORD bytes) {
    AddRule(&WriteFailures::writes, n, {WriteFault::Short, bytes});
}

void CloseFailNumber(int n, DWORD lastError) {
    AddRule(&WriteFailures::closes, n, {WriteFault::Fail, lastError});
}

// The call counts run on: AddRule works from the current count, so it needs no restart at zero.
void WriteResetFailures() {
    WriteFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    failures.writes.rules.clear();
    failures.closes.rules.clear();
}

WriteVerdict NextWriteVerdict() {
    return Next(&WriteFailures::writes);
}

DWORD NextCloseVerdict() {
    const WriteVerdict verdict = Next(&WriteFailures::closes);
    return verdict.fault == WriteFault::Fail ? verdict.value : ERROR_SUCCESS;
}

}  // namespace tp::kernel
