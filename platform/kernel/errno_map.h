// The device's last-error codes for the errors of Linux calls.
#pragma once

#include "device/types.h"

namespace tp::kernel {

enum class IoDirection { None, Read, Write };

// ENOENT is ERROR_FILE_NOT_FOUND here; the file layer tells a missing folder
// (ERROR_PATH_NOT_FOUND) apart itself. A read-only file system gives
// ERROR_WRITE_PROTECT.
DWORD ErrorFromErrno(int error, IoDirection direction = IoDirection::None);

}  // namespace tp::kernel
