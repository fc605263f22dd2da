/*
 * Keeps one error code per thread and translates errno values into such codes. Win32ErrorFromErrno
 * is a pure mapping; SetLastErrorFromErrno applies it, stores the result and returns it.
 */
#include "platform/win32/last_error.h"

#include <cerrno>

namespace {
// Each thread starts at ERROR_SUCCESS and cannot see or overwrite the code of another.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD err) { t_lastError = err; }

namespace tarn::win32 {

DWORD Win32ErrorFromErrno(int err, IoDirection direction) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EROFS: return ERROR_WRITE_PROTECT;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EBUSY: return ERROR_BUSY;
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        // EWOULDBLOCK has the same value on Linux, so it lands here too; a case of its own would
        // be a duplicate label.
        case EAGAIN: return ERROR_LOCK_VIOLATION;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ESPIPE: return ERROR_SEEK;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case ENOSYS:
        case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case EFAULT: return ERROR_NOACCESS;
        case EINTR: return ERROR_OPERATION_ABORTED;
        // The one errno whose code depends on the direction; without one it becomes
        // ERROR_IO_DEVICE.
        case EIO:
            if (direction == IoDirection::Read) return ERROR_READ_FAULT;
            if (direction == IoDirection::Write) return ERROR_WRITE_FAULT;
            return ERROR_IO_DEVICE;
        default: return ERROR_GEN_FAILURE;
    }
}

// Takes errno as an argument, so the caller should read it before any other call that can change
// it. An err of 0 stores ERROR_SUCCESS.
DWORD SetLastErrorFromErrno(int err, IoDirection direction) {
    const DWORD code = Win32ErrorFromErrno(err, direction);
    SetLastError(code);
    return code;
}

}  // namespace tarn::win32
