/*
 * Finds a module's path and compares files by identity instead of by spelling. StatWide turns a
 * wide path into UTF-8 for stat, which follows links, and a path that cannot be converted or found
 * matches nothing.
 */
#include "server/module_path.h"

#include <sys/stat.h>

#include <string>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/result_codes.h"
#include "platform/win32/wide_path.h"

namespace {

bool StatWide(LPCWSTR pszPath, struct stat* pInfo) {
    std::string path;
    return tarn::win32::Utf8PathFromWide(pszPath, &path) && ::stat(path.c_str(), pInfo) == 0;
}

}  // namespace

HRESULT GetModulePath(HMODULE hModule, WCHAR (&szPath)[kMaxModulePath]) {
    szPath[0] = L'\0';
    const DWORD cch = GetModuleFileNameW(hModule, szPath, kMaxModulePath);
    // A return equal to the buffer size means the path was cut short.
    if (cch == 0 || cch >= kMaxModulePath) {
        const DWORD dwError = GetLastError();
        szPath[0] = L'\0';
        // An error code of zero would turn into S_OK, so a failure without one is reported as a
        // short buffer.
        return HRESULT_FROM_WIN32(dwError != ERROR_SUCCESS ? dwError : ERROR_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

bool IsSameFile(LPCWSTR pszFirst, LPCWSTR pszSecond) {
    struct stat first {};
    struct stat second {};
    return StatWide(pszFirst, &first) && StatWide(pszSecond, &second) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
