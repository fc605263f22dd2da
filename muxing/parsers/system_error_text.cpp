/*
 * Turns a result code back into an errno by searching a table, and an errno into the C library's
 * message.
 */
#include "muxing/parsers/system_error_text.h"

#include <cerrno>
#include <cstring>

#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

namespace {

// One row of the table, read from code to errno. Several codes may share an errno, as the read,
// write and device faults share EIO, but a code should stand in one row only, because the first
// match wins.
struct WIN32_ERRNO {
    DWORD dwError;
    int nErrno;
};

// The way back from the codes the platform gives errno values. Where several errno values share
// a code the commonest is named; tarnmux's own file code keeps the errno itself.
constexpr WIN32_ERRNO kErrnoOfWin32[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},       {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},   {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_WRITE_PROTECT, EROFS},        {ERROR_DISK_FULL, ENOSPC},
    {ERROR_FILE_TOO_LARGE, EFBIG},       {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_FILE_EXISTS, EEXIST},         {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_BUSY, EBUSY},                 {ERROR_SHARING_VIOLATION, ETXTBSY},
    {ERROR_LOCK_VIOLATION, EAGAIN},      {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_SEEK, ESPIPE},                {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP}, {ERROR_NOT_SUPPORTED, EOPNOTSUPP},
    {ERROR_TIMEOUT, ETIMEDOUT},          {ERROR_NOACCESS, EFAULT},
    {ERROR_OPERATION_ABORTED, EINTR},    {ERROR_READ_FAULT, EIO},
    {ERROR_WRITE_FAULT, EIO},            {ERROR_IO_DEVICE, EIO},
    {ERROR_DIRECTORY, EISDIR},
};

}  // namespace

// Each row's code is wrapped into an HRESULT and compared whole, so a result of another facility
// with the same low 16 bits does not match.
int ErrnoFromResult(HRESULT hr) {
    for (const WIN32_ERRNO& entry : kErrnoOfWin32) {
        if (HRESULT_FROM_WIN32(entry.dwError) == hr) return entry.nErrno;
    }
    return 0;
}

std::string SystemErrorText(int err) {
    char szText[128];
    // This relies on the GNU strerror_r, which returns the text's address, and that need not be
    // szText. The returned pointer is therefore what is used, and it is copied into the string
    // before szText goes out of scope.
    return strerror_r(err, szText, sizeof szText);
}

}  // namespace tarn::tarnmux
