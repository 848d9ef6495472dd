/*
 * Decides which event and thread creations are refused by numbering the creations of each kind. A
 * request stores the absolute number of a coming creation, and the creation that reaches that
 * number uses it up.
 */
#include "kernel/creation_failures.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace tp::kernel {
namespace {

struct Counter {
    std::uint64_t calls = 0;
    std::vector<std::uint64_t> refused;  // absolute call numbers
};

struct CreationFailures {
    std::mutex mutex;
    Counter events;
    Counter threads;

    Counter& Of(CreationKind kind) { return kind == CreationKind::Event ? events : threads; }
};

CreationFailures& TheFailures() {
    static CreationFailures* failures = new CreationFailures;
    return *failures;
}

}  // namespace

void CreationFailNumber(CreationKind kind, int n) {
    if (n < 1) {
        return;
    }
    CreationFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    Counter& counter = failures.Of(kind);
    // After 5 calls, n = 2 stores 7, the second creation from now.
    counter.refused.push_back(counter.calls + static_cast<std::uint64_t>(n));
}

void CreationResetFailures() {
    CreationFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    // The call counts run on; only pending refusals are dropped.
    failures.events.refused.clear();
    failures.threads.refused.clear();
}

bool NextCreationRefused(CreationKind kind) {
    CreationFailures& failures = TheFailures();
    std::lock_guard lock(failures.mutex);
    Counter& counter = failures.Of(kind);
    std::uint64_t call = ++counter.calls;
    // Erases every equal entry, so a number requested twice refuses one creation.
    return std::erase(counter.refused, call) > 0;
}

}  // namespace tp::kernel
