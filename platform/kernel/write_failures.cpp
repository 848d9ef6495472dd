#include "kernel/write_failures.h"

#include <mutex>
#include <vector>

namespace tp::kernel {
namespace {

struct Rule {
    std::uint64_t call;  // absolute call number
    WriteVerdict verdict;
};

struct WriteFailures {
    std::mutex mutex;
    std::uint64_t calls = 0;
    std::vector<Rule> rules;
};

WriteFailures& TheFailures() {
    static WriteFailures* failures = new WriteFailures;
    return *failures;
}

void AddRule(int n, WriteVerdict verdict) {
    if (n < 1) {
        return;
    }
    WriteFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    failures.rules.push_back({failures.calls + static_cast<std::uint64_t>(n), verdict});
}

}  // namespace

void WriteFailNumber(int n, DWORD lastError) {
    AddRule(n, {WriteFault::Fail, lastError});
}

void WriteShortNumber(int n, DWORD bytes) {
    AddRule(n, {WriteFault::Short, bytes});
}

void WriteResetFailures() {
    WriteFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    failures.rules.clear();
}

WriteVerdict NextWriteVerdict() {
    WriteFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    std::uint64_t call = ++failures.calls;
    for (auto it = failures.rules.begin(); it != failures.rules.end(); ++it) {
        if (it->call == call) {
            WriteVerdict verdict = it->verdict;
            failures.rules.erase(it);
            return verdict;
        }
    }
    return {};
}

}  // namespace tp::kernel
