// Files: CreateFile and positioned transfers over POSIX descriptors, and the attribute and
// directory calls. A file handle is a CFileObject; CloseHandle closes it.
#pragma once

#include "platform/win32/handle_object.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

// Sharing modes are accepted and not enforced: POSIX has no mandatory share locks.
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
// The file is unlinked as soon as it is open, so it goes away when the handle is closed or the
// process ends; the name can no longer be opened. Such files are created with mode 0600.
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
// A symbolic link as the last component is not followed: the open fails with
// ERROR_CANT_RESOLVE_FILENAME. A file such an open creates is the owner's alone (mode 0600);
// an existing name that is not a regular file of the caller's own is refused
// (ERROR_ACCESS_DENIED). Meant for files at places others may write to, where a planted link,
// pipe or file could redirect them. FILE_FLAG_DELETE_ON_CLOSE opens obey the same rules.
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

namespace tarn::win32 {

class CFileObject final : public CHandleObject {
public:
    CFileObject(int descriptor, bool canRead, bool canWrite)
        : m_Descriptor(descriptor), m_CanRead(canRead), m_CanWrite(canWrite) {}
    ~CFileObject() override;

    int Descriptor() const { return m_Descriptor; }
    bool CanRead() const { return m_CanRead; }
    bool CanWrite() const { return m_CanWrite; }

private:
    const int m_Descriptor;
    const bool m_CanRead;
    const bool m_CanWrite;
};

}  // namespace tarn::win32

// Fails with INVALID_HANDLE_VALUE and the last error set. Directories cannot be opened
// (ERROR_ACCESS_DENIED). CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with
// ERROR_ALREADY_EXISTS as the last error. Truncating dispositions need GENERIC_WRITE; they
// leave an existing empty file as it is (no truncation, its times unchanged).
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Synchronous only (overlapped must be null). Both go on until every byte is moved, the end of
// the file is reached (reads) or an error occurs; an error after some progress is reported by
// the next call, so a caller's loop sees the bytes moved first.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

// Positioned forms of ReadFile and WriteFile (this platform's own, one system call each):
// the transfer starts at offset from the start of the file and the file pointer stays where it
// was, so threads that serialise their calls need no seek. Same progress and error rules.
BOOL ReadFileAt(HANDLE file, LONGLONG offset, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL WriteFileAt(HANDLE file, LONGLONG offset, LPCVOID buffer, DWORD bytesToWrite,
                 LPDWORD bytesWritten);

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod);
// Cuts or extends (sparsely) the file at the current position. An end past the process's
// file-size limit fails with ERROR_FILE_TOO_LARGE instead of raising SIGXFSZ.
BOOL SetEndOfFile(HANDLE file);
// This platform's own: the process's file-size limit (RLIMIT_FSIZE), the largest LONGLONG when
// there is none.
LONGLONG GetFileSizeLimit();
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// This platform's own: an exclusive advisory lock on the whole file, shared with every process
// that takes it on the same file. Waits up to the given time, then fails with
// ERROR_LOCK_VIOLATION. Released by UnlockWholeFile or when the handle is closed.
BOOL LockWholeFile(HANDLE file, DWORD milliseconds);
BOOL UnlockWholeFile(HANDLE file);

BOOL DeleteFileA(LPCSTR name);
BOOL DeleteFileW(LPCWSTR name);
DWORD GetFileAttributesA(LPCSTR name);
DWORD GetFileAttributesW(LPCWSTR name);
// The directory gets mode 0777 less the umask; the security attributes are ignored.
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
