/*
 * Forwards the tests' kernel controls to the clock, heap, file, event, thread and debug output
 * code, which hold the state. A setting therefore outlasts the call and the test that made it,
 * until a reset function takes it back.
 */
#include "testing/kernel_control.h"

#include "kernel/clock.h"
#include "kernel/creation_failures.h"
#include "kernel/debug_output.h"
#include "kernel/files.h"
#include "kernel/heap.h"
#include "kernel/write_failures.h"

namespace tp::testing {

void SetClockSpeed(double factor) {
    tp::kernel::SetClockSpeed(factor);
}

// The object has no data of its own: the text is kept by the kernel, and the object's lifetime
// marks the begin and end of the capture.
DebugCapture::DebugCapture() {
    tp::kernel::DebugCaptureBegin();
}

DebugCapture::~DebugCapture() {
    tp::kernel::DebugCaptureEnd();
}

std::string DebugCapture::Text() const {
    return tp::kernel::DebugCapturedText();
}

void DebugCapture::Clear() {
    tp::kernel::DebugCaptureClear();
}

void FailNextAllocation() {
    tp::kernel::HeapFailAllocationNumber(1);
}

void FailAllocationNumber(int n) {
    tp::kernel::HeapFailAllocationNumber(n);
}

void FailAllocationsAbove(std::size_t bytes) {
    tp::kernel::HeapFailAllocationsAbove(bytes);
}

void ResetHeapFailures() {
    tp::kernel::HeapResetFailures();
}

std::size_t LiveHeapBlocks() {
    return tp::kernel::HeapLiveBlocks();
}

void FailWriteNumber(int n, DWORD lastError) {
    tp::kernel::WriteFailNumber(n, lastError);
}

void ShortWriteNumber(int n, DWORD bytes) {
    tp::kernel::WriteShortNumber(n, bytes);
}

void FailCloseNumber(int n, DWORD lastError) {
    tp::kernel::CloseFailNumber(n, lastError);
}

// Drops the pending close failures as well as the write failures, since the kernel clears both
// together.
void ResetFileFailures() {
    tp::kernel::WriteResetFailures();
}

void FailEventNumber(int n) {
    tp::kernel::CreationFailNumber(tp::kernel::CreationKind::Event, n);
}

void FailThreadNumber(int n) {
    tp::kernel::CreationFailNumber(tp::kernel::CreationKind::Thread, n);
}

void ResetCreationFailures() {
    tp::kernel::CreationResetFailures();
}

void ResumeFileWrites() {
    tp::kernel::ResumeFileWrites();
}

// A debug capture is not touched here; it ends with its DebugCapture object.
void ResetKernelControls() {
    tp::kernel::SetClockSpeed(1);
    tp::kernel::HeapResetFailures();
    tp::kernel::WriteResetFailures();
    tp::kernel::CreationResetFailures();
    tp::kernel::ResumeFileWrites();
}

}  // namespace tp::testing
