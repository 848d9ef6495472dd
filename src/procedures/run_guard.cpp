/*
 * Keeps one process-wide atomic flag; the compare-exchange lets just one of two simultaneous
 * starts through until the flag is cleared.
 */
#include "procedures/run_guard.h"

#include <atomic>

namespace {

std::atomic<bool> g_recordingRun{false};

}  // namespace

bool BeginRecordingRun() {
    bool idle = false;
    return g_recordingRun.compare_exchange_strong(idle, true, std::memory_order_acq_rel);
}

void EndRecordingRun() { g_recordingRun.store(false, std::memory_order_release); }

bool RecordingRunInProgress() { return g_recordingRun.load(std::memory_order_acquire); }
