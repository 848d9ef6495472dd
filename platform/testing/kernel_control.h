// Controls of the kernel for tests only: the platform clock's speed, the debug
// output's capture, and failures of the heap and of file writes.
#pragma once

#include <cstddef>
#include <string>

#include "device/types.h"

namespace tp::testing {

// Runs the platform clock `factor` times faster than wall time (1 = real
// time). Every Sleep, wait time-out, GetTickCount and the sound cards' pacing
// follow it.
void SetClockSpeed(double factor);

// While an object lives, the debug output (NKDbgPrintfW) goes to it instead of
// standard error. Text() is the whole trail so far, UTF-8, CR LF kept.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::string Text() const;
    void Clear();
};

// Heap failures (LocalAlloc gives NULL). Reset by ResetHeapFailures().
void FailNextAllocation();                 // the next LocalAlloc only
void FailAllocationNumber(int n);          // the n-th LocalAlloc from now (1 = next)
void FailAllocationsAbove(std::size_t bytes);  // every LocalAlloc of more bytes
void ResetHeapFailures();
// Blocks that LocalAlloc gave and LocalFree has not taken back yet: a test
// compares it before and after to find a leak.
std::size_t LiveHeapBlocks();

// File write failures. WriteFile calls are counted from now (1 = next).
// Failed: FALSE with `lastError` (for example ERROR_DISK_FULL), nothing written.
// Short: TRUE, but only `bytes` of the call's bytes are stored and reported.
void FailWriteNumber(int n, DWORD lastError);
void ShortWriteNumber(int n, DWORD bytes);
// The n-th close from now of a file that CREATE_ALWAYS or TRUNCATE_EXISTING
// opened fails to store it (as a full disk at the flush would): CloseHandle
// gives FALSE with `lastError` and the earlier file stays.
void FailCloseNumber(int n, DWORD lastError);
void ResetFileFailures();

// Creation failures: the n-th CreateEventW, or CreateThread, from now
// (1 = next) gives NULL with ERROR_NOT_ENOUGH_MEMORY.
void FailEventNumber(int n);
void FailThreadNumber(int n);
void ResetCreationFailures();

// Takes back tp::kernel::WaitForFileWrites: files can be written again.
void ResumeFileWrites();

// Puts every kernel control back to its default (clock speed 1 included).
void ResetKernelControls();

}  // namespace tp::testing
