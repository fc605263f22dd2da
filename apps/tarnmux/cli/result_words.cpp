#include "apps/tarnmux/cli/result_words.h"

#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"

namespace {

struct RESULT_WORDS {
    HRESULT hr;
    const char* pszWords;
};

constexpr HRESULT FromWin32(DWORD dwError) { return HRESULT_FROM_WIN32(dwError); }

constexpr RESULT_WORDS kResultWords[] = {
    {FromWin32(ERROR_FILE_NOT_FOUND), "no such file or directory"},
    {FromWin32(ERROR_PATH_NOT_FOUND), "a part of the path is not a directory"},
    {FromWin32(ERROR_TOO_MANY_OPEN_FILES), "too many open files"},
    {FromWin32(ERROR_ACCESS_DENIED), "permission denied"},
    {FromWin32(ERROR_INVALID_HANDLE), "bad file handle"},
    {FromWin32(ERROR_NOT_ENOUGH_MEMORY), "out of memory"},
    {FromWin32(ERROR_OUTOFMEMORY), "out of memory"},
    {FromWin32(ERROR_WRITE_PROTECT), "read-only file system"},
    {FromWin32(ERROR_SEEK), "cannot seek"},
    {FromWin32(ERROR_WRITE_FAULT), "input/output error while writing"},
    {FromWin32(ERROR_READ_FAULT), "input/output error while reading"},
    {FromWin32(ERROR_IO_DEVICE), "input/output error"},
    {FromWin32(ERROR_SHARING_VIOLATION), "file busy"},
    {FromWin32(ERROR_LOCK_VIOLATION), "resource temporarily unavailable"},
    {FromWin32(ERROR_HANDLE_EOF), "unexpected end of file"},
    {FromWin32(ERROR_NOT_SUPPORTED), "operation not supported"},
    {FromWin32(ERROR_BROKEN_PIPE), "broken pipe"},
    {FromWin32(ERROR_DISK_FULL), "disk full"},
    {FromWin32(ERROR_INVALID_NAME), "invalid file name"},
    {FromWin32(ERROR_MOD_NOT_FOUND), "module not found"},
    {FromWin32(ERROR_PROC_NOT_FOUND), "entry point not found"},
    {FromWin32(ERROR_DIR_NOT_EMPTY), "directory not empty"},
    {FromWin32(ERROR_BUSY), "device or resource busy"},
    {FromWin32(ERROR_ALREADY_EXISTS), "file exists"},
    {FromWin32(ERROR_FILE_EXISTS), "file exists"},
    {FromWin32(ERROR_FILENAME_EXCED_RANGE), "file name too long"},
    {FromWin32(ERROR_FILE_TOO_LARGE), "file too large"},
    {FromWin32(ERROR_DIRECTORY), "is a directory"},
    {FromWin32(ERROR_CANT_RESOLVE_FILENAME), "too many levels of symbolic links"},
    {FromWin32(ERROR_NOT_SAME_DEVICE), "not on the same file system"},
    {FromWin32(ERROR_OPERATION_ABORTED), "interrupted"},
    {FromWin32(ERROR_TIMEOUT), "timed out"},
    {FromWin32(ERROR_GEN_FAILURE), "system call failed"},
    {E_INVALIDARG, "invalid argument"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_ACCESSDENIED, "permission denied"},
    {E_NOTIMPL, "not implemented"},
    {E_ABORT, "aborted"},
    {E_FAIL, "unspecified failure"},
    {E_UNEXPECTED, "unexpected failure"},
};

}  // namespace

const char* FindResultWords(HRESULT hr) {
    for (const RESULT_WORDS& entry : kResultWords) {
        if (entry.hr == hr) return entry.pszWords;
    }
    return nullptr;
}
