/*
 * Loads a file's version resource into a temporary block and packs the two halves of its fixed
 * version into one comparable number.
 */
#include "server/file_version.h"

#include <memory>
#include <new>

#include "platform/win32/version_record.h"

bool ReadFileVersion(LPCWSTR pszPath, ULONGLONG* pullVersion) {
    DWORD dwHandle = 0;
    const DWORD cbInfo = GetFileVersionInfoSizeW(pszPath, &dwHandle);
    if (cbInfo == 0) return false;
    std::unique_ptr<BYTE[]> pInfo(new (std::nothrow) BYTE[cbInfo]);
    if (!pInfo || !GetFileVersionInfoW(pszPath, dwHandle, cbInfo, pInfo.get())) return false;

    LPVOID pValue = nullptr;
    UINT cbValue = 0;
    if (!VerQueryValueW(pInfo.get(), L"\\", &pValue, &cbValue) ||
        cbValue < sizeof(VS_FIXEDFILEINFO)) {
        return false;
    }
    // pValue points into pInfo's block, so it is read before that is freed. Halves 0x00020001 and
    // 0x00000003 give 0x0002000100000003.
    const auto* pFixed = static_cast<const VS_FIXEDFILEINFO*>(pValue);
    *pullVersion =
        (static_cast<ULONGLONG>(pFixed->dwFileVersionMS) << 32) | pFixed->dwFileVersionLS;
    return true;
}
