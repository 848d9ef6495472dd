// Injected failures of WriteFile, set by the test controls.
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
void WriteResetFailures();
// Counts one WriteFile call and says what is to become of it.
WriteVerdict NextWriteVerdict();

}  // namespace tp::kernel
