// Injected failures of WriteFile, and of storing a replaced file at its
// close, set by the test controls.
#pragma once

#include <cstdint>

#include "device/types.h"

namespace tp::kernel {

enum class WriteFault { None, Fail, Short };

struct WriteVerdict {
    WriteFault fault = WriteFault::None;
    DWORD value = 0;  // Fail: the last error; Short: the bytes to store
};

void WriteFailNumber(int n, DWORD lastError);
void WriteShortNumber(int n, DWORD bytes);
// The n-th close from now of a file being replaced fails to store it,
// with `lastError`; the earlier file stays.
void CloseFailNumber(int n, DWORD lastError);
void WriteResetFailures();
// Counts one WriteFile call and says what is to become of it.
WriteVerdict NextWriteVerdict();
// Counts one close of a file being replaced: ERROR_SUCCESS, or the error
// it is to fail with.
DWORD NextCloseVerdict();

}  // namespace tp::kernel
