#include "platform/win32/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/time.h"
#include "platform/win32/wide_path.h"

namespace tarn::win32 {

CFileObject::~CFileObject() { ::close(m_Descriptor); }

}  // namespace tarn::win32

namespace {

using tarn::win32::CFileObject;
using tarn::win32::IoDirection;
using tarn::win32::SetLastErrorFromErrno;

// ENOENT is "file not found" when the containing directory exists and "path not found" when
// it does not, as the two are told apart on the original platform.
void SetLastErrorFromPathErrno(int err, const char* name) {
    if (err != ENOENT) {
        SetLastErrorFromErrno(err);
        return;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) return;
    try {
        const std::string parent(name, slash == name ? 1 : static_cast<size_t>(slash - name));
        struct stat info {};
        if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
        }
    } catch (const std::bad_alloc&) {
        // The plainer "file not found" stands.
    }
}

int OpenRetrying(const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool TruncateToEmpty(int fd) {
    int result;
    do {
        result = ::ftruncate(fd, 0);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// How a disposition opens: the open flags it adds, whether the file is created first (to learn
// whether it existed) and whether it is cut to empty. False (with the last error set) for an
// unknown disposition or one that truncates without write access.
struct OPEN_PLAN {
    int flags = 0;
    bool truncate = false;
    bool createFirst = false;
};

bool PlanDisposition(DWORD disposition, bool canWrite, OPEN_PLAN* plan) {
    switch (disposition) {
        case CREATE_NEW:
            plan->flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            plan->createFirst = plan->truncate = true;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            plan->createFirst = true;
            break;
        case TRUNCATE_EXISTING:
            plan->truncate = true;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
    }
    if (plan->truncate && !canWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The descriptor, or -1 with the last error set; *existed tells a created file from one found.
int OpenPlanned(const char* name, const OPEN_PLAN& plan, mode_t mode, bool* existed) {
    int fd = -1;
    if (plan.createFirst) {
        fd = OpenRetrying(name, plan.flags | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno == EEXIST) {
            *existed = true;
            fd = OpenRetrying(name, plan.flags, mode);
        }
    } else {
        fd = OpenRetrying(name, plan.flags, mode);
    }
    if (fd < 0) {
        if (errno == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            SetLastErrorFromPathErrno(errno, name);
        }
    }
    return fd;
}

// The checks and changes after the open: no directory; a private file must be a regular file
// of ours; truncation; the name of a delete-on-close file goes at once. False (descriptor
// closed, last error set) when one fails.
bool FinishOpen(int fd, const char* name, const OPEN_PLAN& plan, bool privateFile,
                bool deleteOnClose) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int err = errno;
        ::close(fd);
        if (S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
        } else {
            SetLastErrorFromErrno(err);
        }
        return false;
    }
    // What others left at a private file's name (a pipe, a device, a file of theirs) would
    // receive what we meant for ourselves.
    if (privateFile && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Only regular files have a size to cut (O_TRUNC leaves pipes and devices alone too).
    if (plan.truncate && S_ISREG(info.st_mode) && info.st_size != 0 && !TruncateToEmpty(fd)) {
        const int err = errno;
        ::close(fd);
        SetLastErrorFromErrno(err);
        return false;
    }
    if (deleteOnClose && ::unlink(name) != 0) {
        const int err = errno;
        ::close(fd);
        SetLastErrorFromErrno(err);
        return false;
    }
    return true;
}

HANDLE OpenFile(const char* name, DWORD access, DWORD disposition, DWORD flagsAndAttributes) {
    if (name == nullptr || *name == '\0') {
        SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool canRead = (access & GENERIC_READ) != 0;
    const bool canWrite = (access & GENERIC_WRITE) != 0;
    const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;

    OPEN_PLAN plan;
    plan.flags = O_CLOEXEC | (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    // Such files are never reached through a planted symbolic link and are the owner's alone.
    const bool privateFile =
        deleteOnClose || (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    // Non-blocking only so that opening a FIFO planted at the name returns; regular files
    // ignore the flag.
    if (privateFile) plan.flags |= O_NOFOLLOW | O_NONBLOCK;
    const mode_t mode = privateFile ? 0600 : 0666;
    if (!PlanDisposition(disposition, canWrite, &plan)) return INVALID_HANDLE_VALUE;

    // Truncation waits until the file is known: O_TRUNC would cut a file that is then refused,
    // and cutting an empty file makes ext4 write all its later pages out when it is closed.
    bool existed = false;
    const int fd = OpenPlanned(name, plan, mode, &existed);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    if (!FinishOpen(fd, name, plan, privateFile, deleteOnClose)) return INVALID_HANDLE_VALUE;

    auto* file = new (std::nothrow) CFileObject(fd, canRead, canWrite);
    if (file == nullptr) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return tarn::win32::ToHandle(file);
}

CFileObject* FileFromHandle(HANDLE handle) {
    auto* file = tarn::win32::HandleAs<CFileObject>(handle);
    if (file == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    return OpenFile(name, access, disposition, flagsAndAttributes);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    std::string path;
    if (!tarn::win32::Utf8PathFromWide(name, &path)) return INVALID_HANDLE_VALUE;
    return OpenFile(path.c_str(), access, disposition, flagsAndAttributes);
}

namespace {

// Where a transfer starts: at the file pointer (read/write) or at an offset (pread/pwrite).
struct TransferStart {
    bool bPositioned;
    LONGLONG llOffset;
    // ReadFile and WriteFile refuse overlapped requests.
    bool bOverlapped;
};

// The checks in the order the callers report them: handle, request, offset, access.
CFileObject* CheckTransfer(HANDLE handle, const TransferStart& start, bool bBufferMissing,
                          bool bForWrite) {
    CFileObject* file = FileFromHandle(handle);
    if (file == nullptr) return nullptr;
    if (start.bOverlapped || bBufferMissing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (start.bPositioned && start.llOffset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return nullptr;
    }
    if (bForWrite ? !file->CanWrite() : !file->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return file;
}

BOOL TransferRead(HANDLE handle, const TransferStart& start, LPVOID buffer, DWORD bytesToRead,
                  LPDWORD bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    CFileObject* file = CheckTransfer(handle, start, buffer == nullptr && bytesToRead != 0, false);
    if (file == nullptr) return FALSE;
    auto* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        const ssize_t n = start.bPositioned
                              ? ::pread(file->Descriptor(), bytes + done, bytesToRead - done,
                                        static_cast<off_t>(start.llOffset + done))
                              : ::read(file->Descriptor(), bytes + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            SetLastErrorFromErrno(errno, IoDirection::Read);
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return TRUE;
}

BOOL TransferWrite(HANDLE handle, const TransferStart& start, LPCVOID buffer, DWORD bytesToWrite,
                   LPDWORD bytesWritten) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    CFileObject* file = CheckTransfer(handle, start, buffer == nullptr && bytesToWrite != 0, true);
    if (file == nullptr) return FALSE;
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const ssize_t n = start.bPositioned
                              ? ::pwrite(file->Descriptor(), bytes + done, bytesToWrite - done,
                                         static_cast<off_t>(start.llOffset + done))
                              : ::write(file->Descriptor(), bytes + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            SetLastErrorFromErrno(errno, IoDirection::Write);
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return TRUE;
}

}  // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    return TransferRead(handle, {false, 0, overlapped != nullptr}, buffer, bytesToRead, bytesRead);
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    return TransferWrite(handle, {false, 0, overlapped != nullptr}, buffer, bytesToWrite,
                         bytesWritten);
}

BOOL ReadFileAt(HANDLE handle, LONGLONG offset, LPVOID buffer, DWORD bytesToRead,
                LPDWORD bytesRead) {
    return TransferRead(handle, {true, offset, false}, buffer, bytesToRead, bytesRead);
}

BOOL WriteFileAt(HANDLE handle, LONGLONG offset, LPCVOID buffer, DWORD bytesToWrite,
                 LPDWORD bytesWritten) {
    return TransferWrite(handle, {true, offset, false}, buffer, bytesToWrite, bytesWritten);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod) {
    CFileObject* file = FileFromHandle(handle);
    if (file == nullptr) return FALSE;
    int whence;
    switch (moveMethod) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    if (moveMethod == FILE_BEGIN && distance.QuadPart < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    const off_t position =
        ::lseek(file->Descriptor(), static_cast<off_t>(distance.QuadPart), whence);
    if (position < 0) {
        // EINVAL is a negative position when moving backwards, else one past the largest size.
        if (errno == EINVAL && distance.QuadPart < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
        } else {
            SetLastErrorFromErrno(errno);
        }
        return FALSE;
    }
    if (newPosition != nullptr) newPosition->QuadPart = position;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
    CFileObject* file = FileFromHandle(handle);
    if (file == nullptr) return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const off_t position = ::lseek(file->Descriptor(), 0, SEEK_CUR);
    if (position < 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    // The system would kill a host that does not ignore SIGXFSZ, although its data fits.
    if (position > GetFileSizeLimit()) {
        SetLastErrorFromErrno(EFBIG, IoDirection::Write);
        return FALSE;
    }
    int result;
    do {
        result = ::ftruncate(file->Descriptor(), position);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetLastErrorFromErrno(errno, IoDirection::Write);
        return FALSE;
    }
    return TRUE;
}

BOOL LockWholeFile(HANDLE handle, DWORD milliseconds) {
    CFileObject* file = FileFromHandle(handle);
    if (file == nullptr) return FALSE;
    // Polling, because flock itself has no time-out.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (::flock(file->Descriptor(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
        if (GetTickCount64() >= deadline) {
            SetLastError(ERROR_LOCK_VIOLATION);
            return FALSE;
        }
        Sleep(1);
    }
    return TRUE;
}

BOOL UnlockWholeFile(HANDLE handle) {
    CFileObject* file = FileFromHandle(handle);
    if (file == nullptr) return FALSE;
    if (::flock(file->Descriptor(), LOCK_UN) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

LONGLONG GetFileSizeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= static_cast<rlim_t>(std::numeric_limits<LONGLONG>::max())) {
        return std::numeric_limits<LONGLONG>::max();
    }
    return static_cast<LONGLONG>(limit.rlim_cur);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
    CFileObject* file = FileFromHandle(handle);
    if (file == nullptr) return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat info {};
    if (::fstat(file->Descriptor(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    size->QuadPart = info.st_size;
    return TRUE;
}

namespace {

BOOL DeletePath(const char* name) {
    if (::unlink(name) != 0) {
        SetLastErrorFromPathErrno(errno, name);
        return FALSE;
    }
    return TRUE;
}

DWORD AttributesOf(const char* name) {
    struct stat info {};
    if (::stat(name, &info) != 0) {
        SetLastErrorFromPathErrno(errno, name);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (::access(name, W_OK) != 0 && (errno == EACCES || errno == EROFS)) {
        return FILE_ATTRIBUTE_READONLY;
    }
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL MakeDirectory(const char* name) {
    if (::mkdir(name, 0777) != 0) {
        // A missing parent is "path not found" here, whatever the last component is.
        if (errno == ENOENT) {
            SetLastError(ERROR_PATH_NOT_FOUND);
        } else {
            SetLastErrorFromErrno(errno);
        }
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL DeleteFileA(LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return DeletePath(name);
}

BOOL DeleteFileW(LPCWSTR name) {
    std::string path;
    if (!tarn::win32::Utf8PathFromWide(name, &path)) return FALSE;
    return DeletePath(path.c_str());
}

DWORD GetFileAttributesA(LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(name);
}

DWORD GetFileAttributesW(LPCWSTR name) {
    std::string path;
    if (!tarn::win32::Utf8PathFromWide(name, &path)) return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(path.c_str());
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return MakeDirectory(name);
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
    std::string path;
    if (!tarn::win32::Utf8PathFromWide(name, &path)) return FALSE;
    return MakeDirectory(path.c_str());
}
