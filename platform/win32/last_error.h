// Per-thread last-error value, and the errno values of POSIX calls mapped to Win32 error codes.
#pragma once

#include "platform/win32/error_codes.h"

DWORD GetLastError();
void SetLastError(DWORD err);

namespace tarn::win32 {

// What the failed call was doing: EIO means a read fault on a read and a write fault on a write.
enum class IoDirection { None, Read, Write };

// The Win32 code for an errno value. Values without a Win32 counterpart map to
// ERROR_GEN_FAILURE (31), the documented fallback.
DWORD Win32ErrorFromErrno(int err, IoDirection direction = IoDirection::None);

// Sets the thread's last error from errno (mapped as above) and returns the Win32 code.
DWORD SetLastErrorFromErrno(int err, IoDirection direction = IoDirection::None);

}  // namespace tarn::win32
