#include "trace/output/trace_file_output.h"

#include <cwchar>

#include "platform/win32/error_codes.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/time.h"

namespace {

constexpr ULONGLONG kOpenRetryMilliseconds = 1000;
// Other processes append to the same file, each holding the lock for one append only.
constexpr DWORD kAppendLockMilliseconds = 10000;
constexpr BYTE kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

// The file may sit in a directory others can write to: a link planted at its name is refused
// rather than followed, and a file made here is readable by its owner only.
HANDLE OpenTraceFile(const WCHAR* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Makes every missing directory above the file, top down.
void CreateParentDirectories(const WCHAR* path) {
    WCHAR partial[MAX_PATH];
    const size_t length = std::wcslen(path);
    if (length >= MAX_PATH) return;
    std::wmemcpy(partial, path, length + 1);
    for (size_t i = 1; i < length; ++i) {
        if (partial[i] != L'/') continue;
        partial[i] = 0;
        CreateDirectoryW(partial, nullptr);
        partial[i] = L'/';
    }
}

// The path's place takes no file: when it is a directory, or one can be made there, the path
// becomes a file of the same name inside it.
bool RedirectIntoDirectory(WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    const bool isDirectory =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isDirectory &&
        (attributes != INVALID_FILE_ATTRIBUTES || !CreateDirectoryW(path, nullptr))) {
        return false;
    }
    const size_t length = std::wcslen(path);
    const WCHAR* slash = std::wcsrchr(path, L'/');
    const WCHAR* name = slash == nullptr ? path : slash + 1;
    const size_t nameLength = std::wcslen(name);
    if (nameLength == 0 || length + 1 + nameLength >= MAX_PATH) return false;
    WCHAR redirected[MAX_PATH];
    std::swprintf(redirected, MAX_PATH, L"%ls/%ls", path, name);
    std::wmemcpy(path, redirected, length + 1 + nameLength + 1);
    return true;
}

bool IsBusy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

void AppendWhileLocked(HANDLE file, const BYTE* text, DWORD size) {
    LARGE_INTEGER length{};
    DWORD written = 0;
    if (!GetFileSizeEx(file, &length)) return;
    if (length.QuadPart == 0 && !WriteFile(file, kUtf8Mark, sizeof kUtf8Mark, &written, nullptr)) {
        return;
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) return;
    WriteFile(file, text, size, &written, nullptr);
}

// Under the lock, so that the size read, the mark, the seek and the write of one process are
// never interleaved with another's: every line arrives whole, none is overwritten.
void AppendToOpenFile(HANDLE file, const BYTE* text, DWORD size) {
    if (!LockWholeFile(file, kAppendLockMilliseconds)) return;
    AppendWhileLocked(file, text, size);
    UnlockWholeFile(file);
}

}  // namespace

void WriteTraceFileText(WCHAR* path, bool* redirect, const BYTE* text, DWORD size) {
    if (path[0] == 0) return;
    const ULONGLONG deadline = GetTickCount64() + kOpenRetryMilliseconds;
    HANDLE file = OpenTraceFile(path);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
        CreateParentDirectories(path);
        file = OpenTraceFile(path);
    }
    while (*redirect && file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED && RedirectIntoDirectory(path)) {
            *redirect = false;
        } else if (GetTickCount64() > deadline || !IsBusy(error)) {
            return;
        } else {
            Sleep(1);
        }
        file = OpenTraceFile(path);
    }
    if (file == INVALID_HANDLE_VALUE) return;
    AppendToOpenFile(file, text, size);
    CloseHandle(file);
}
