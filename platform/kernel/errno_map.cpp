/*
 * Translates errno values to device error codes through a fixed table, with the transfer direction
 * as the fallback for values the table does not list.
 */
#include "kernel/errno_map.h"

#include <cerrno>

#include "device/kernel.h"

namespace tp::kernel {

DWORD ErrorFromErrno(int error, IoDirection direction) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EINVAL:
    case EOVERFLOW:
        return ERROR_INVALID_PARAMETER;
    default:
        break;
    }
    // Reached only by unlisted errors: EIO gives ERROR_READ_FAULT for a read, ERROR_WRITE_FAULT
    // for a write and ERROR_GEN_FAILURE without a direction. A listed one such as ENOSPC gives
    // ERROR_DISK_FULL whatever the direction.
    switch (direction) {
    case IoDirection::Read:
        return ERROR_READ_FAULT;
    case IoDirection::Write:
        return ERROR_WRITE_FAULT;
    case IoDirection::None:
        break;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace tp::kernel
