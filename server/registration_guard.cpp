#include "server/registration.h"

#include <cstdio>
#include <memory>
#include <new>

#include "platform/com/guid_string.h"
#include "platform/win32/file.h"
#include "platform/win32/registry.h"
#include "platform/win32/version_record.h"
#include "server/module_path.h"

namespace {

// A file's version from its version record, as one number that orders versions:
// dwFileVersionMS in the high half, dwFileVersionLS in the low half. False when the file has
// no readable version record.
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
    const auto* pFixed = static_cast<const VS_FIXEDFILEINFO*>(pValue);
    *pullVersion =
        (static_cast<ULONGLONG>(pFixed->dwFileVersionMS) << 32) | pFixed->dwFileVersionLS;
    return true;
}

// Owns one opened key and closes it on every return path. Out() is meant for a single open, since
// a second one would overwrite the handle without closing it.
class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey() {
        if (m_hKey != nullptr) RegCloseKey(m_hKey);
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    PHKEY Out() { return &m_hKey; }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

// The default value of the class's InprocServer32 key, or null when any step fails.
std::unique_ptr<WCHAR[]> RegisteredServerPath(REFCLSID rclsid) {
    char szClsid[kGuidStringChars];
    tarn::com::GuidToString(rclsid, szClsid);
    char szKey[sizeof("\\CLSID\\\\InprocServer32") + kGuidStringChars];
    snprintf(szKey, sizeof szKey, "\\CLSID\\%s\\InprocServer32", szClsid);

    CRegKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, szKey, 0, KEY_READ, key.Out()) != ERROR_SUCCESS) {
        return nullptr;
    }
    DWORD dwType = 0;
    DWORD cbData = 0;
    // This first call only asks for type and size; cbData then serves as the buffer size of the
    // second call.
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &dwType, nullptr, &cbData) != ERROR_SUCCESS ||
        dwType != REG_SZ || cbData < sizeof(WCHAR)) {
        return nullptr;
    }
    // One more character than the value holds, so the text is terminated whatever it holds.
    const DWORD cch = cbData / sizeof(WCHAR) + 1;
    // The parentheses zero the array, which provides the terminator. With four-byte characters, 10
    // bytes of data give 2 + 1 characters, room for 12 bytes.
    std::unique_ptr<WCHAR[]> pszPath(new (std::nothrow) WCHAR[cch]());
    if (!pszPath) return nullptr;
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &dwType,
                         reinterpret_cast<BYTE*>(pszPath.get()), &cbData) != ERROR_SUCCESS) {
        return nullptr;
    }
    return pszPath;
}

// The registered server's path when it names an existing file other than this module's.
std::unique_ptr<WCHAR[]> OtherRegisteredFile(REFCLSID rclsid, LPCWSTR pszModulePath) {
    std::unique_ptr<WCHAR[]> pszRegistered = RegisteredServerPath(rclsid);
    // A stale entry whose file is gone does not block, nor does an unknown module path.
    if (!pszRegistered || GetFileAttributesW(pszRegistered.get()) == INVALID_FILE_ATTRIBUTES ||
        pszModulePath == nullptr || IsSameFile(pszRegistered.get(), pszModulePath)) {
        return nullptr;
    }
    return pszRegistered;
}

}  // namespace

bool ShouldRegister(const CFactoryTemplate& entry, LPCWSTR pszModulePath) {
    const std::unique_ptr<WCHAR[]> pszRegistered =
        OtherRegisteredFile(*entry.m_ClsID, pszModulePath);
    if (!pszRegistered) return true;
    ULONGLONG ullRegistered = 0;
    ULONGLONG ullOwn = 0;
    // Only a strictly higher registered version blocks; equal versions let this copy take over.
    // pszModulePath is not null here, because OtherRegisteredFile gives null for an unknown path.
    return !(ReadFileVersion(pszRegistered.get(), &ullRegistered) &&
             ReadFileVersion(pszModulePath, &ullOwn) && ullRegistered > ullOwn);
}

bool ShouldUnregister(const CFactoryTemplate& entry, LPCWSTR pszModulePath) {
    return !OtherRegisteredFile(*entry.m_ClsID, pszModulePath);
}
