/*
 * Writes and deletes the registry keys through which COM finds the module for a class.
 * ClassKeyName builds the key name for both directions, so removal finds what registration wrote.
 * Each key is held by a CCreatedKey, whose Result must be checked before its handle is used, and
 * every registry status becomes an HRESULT in FromStatus.
 */
#include "server/registration.h"

#include <cwchar>

#include "platform/com/guid_string.h"
#include "platform/win32/registry.h"

namespace {

// sizeof counts the literal's terminating zero, 7 for six characters, so prefix, GUID text and
// terminator fit.
constexpr size_t kClassKeyChars = sizeof("CLSID\\") + kGuidStringChars;

void ClassKeyName(REFCLSID rclsid, WCHAR (&szKey)[kClassKeyChars]) {
    WCHAR szClsid[kGuidStringChars];
    StringFromGUID2(rclsid, szClsid, kGuidStringChars);
    swprintf(szKey, kClassKeyChars, L"CLSID\\%ls", szClsid);
}

HRESULT FromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Creates or opens hParent\pszSubKey and closes it again when it goes.
class CCreatedKey {
public:
    CCreatedKey(HKEY hParent, LPCWSTR pszSubKey)
        : m_Status(RegCreateKeyExW(hParent, pszSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_WRITE, nullptr, &m_hKey, nullptr)) {}
    ~CCreatedKey() {
        if (m_hKey != nullptr) RegCloseKey(m_hKey);
    }
    CCreatedKey(const CCreatedKey&) = delete;
    CCreatedKey& operator=(const CCreatedKey&) = delete;

    HRESULT Result() const { return FromStatus(m_Status); }
    HKEY Get() const { return m_hKey; }

    HRESULT SetText(LPCWSTR pszName, LPCWSTR pszText) const {
        // The registry wants bytes, terminator included: "Both" with a 4-byte WCHAR gives (4 + 1)
        // * 4 = 20.
        const DWORD cbText = static_cast<DWORD>((wcslen(pszText) + 1) * sizeof(WCHAR));
        return FromStatus(RegSetValueExW(m_hKey, pszName, 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(pszText), cbText));
    }

private:
    // Must stay declared before m_Status: members are initialised in this order, and a later null
    // would overwrite the handle that RegCreateKeyExW stored.
    HKEY m_hKey = nullptr;
    LSTATUS m_Status;
};

}  // namespace

HRESULT WriteServerKeys(const CFactoryTemplate& entry, LPCWSTR pszModulePath) {
    WCHAR szKey[kClassKeyChars];
    ClassKeyName(*entry.m_ClsID, szKey);

    const CCreatedKey classKey(HKEY_CLASSES_ROOT, szKey);
    HRESULT hr = classKey.Result();
    if (FAILED(hr)) return hr;
    hr = classKey.SetText(nullptr, entry.m_Name);
    if (FAILED(hr)) return hr;

    // Created relative to the class key, which therefore has to be open and checked first.
    const CCreatedKey serverKey(classKey.Get(), L"InprocServer32");
    hr = serverKey.Result();
    if (FAILED(hr)) return hr;
    hr = serverKey.SetText(nullptr, pszModulePath);
    if (FAILED(hr)) return hr;
    return serverKey.SetText(L"ThreadingModel", L"Both");
}

HRESULT DeleteServerKeys(const CFactoryTemplate& entry) {
    WCHAR szKey[kClassKeyChars];
    ClassKeyName(*entry.m_ClsID, szKey);
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, szKey);
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}
