#include "platform/win32/registry_transaction.h"
#include "server/module_path.h"
#include "server/registration.h"
#include "server/server_exports.h"

namespace {

HRESULT FromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT RegisterUnderTransaction() {
    WCHAR szModulePath[kMaxModulePath];
    const HRESULT hrPath = GetModulePath(g_hInst, szModulePath);
    const LPCWSTR pszModulePath = SUCCEEDED(hrPath) ? szModulePath : nullptr;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!ShouldRegister(g_Templates[i], pszModulePath)) return S_OK;
    }

    if (FAILED(hrPath)) return hrPath;
    for (int i = 0; i < g_cTemplates; ++i) {
        const HRESULT hr = WriteServerKeys(g_Templates[i], szModulePath);
        if (FAILED(hr)) return hr;
    }
    return RegisterTemplateFilters(true);
}

HRESULT UnregisterUnderTransaction() {
    WCHAR szModulePath[kMaxModulePath];
    const LPCWSTR pszModulePath =
        SUCCEEDED(GetModulePath(g_hInst, szModulePath)) ? szModulePath : nullptr;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!ShouldUnregister(g_Templates[i], pszModulePath)) return S_OK;
    }

    HRESULT hr = RegisterTemplateFilters(false);
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
        hr = DeleteServerKeys(g_Templates[i]);
    }
    return hr;
}

// The guard, the server keys and the filter data in one registry transaction, so that another
// process registering or unregistering at the same time sees all of it or none. Keys written
// before a failure stay, as they would without the transaction.
HRESULT InOneTransaction(HRESULT (*pWork)()) {
    tarn::win32::CRegistryTransaction transaction;
    if (transaction.Status() != ERROR_SUCCESS) return FromStatus(transaction.Status());
    const HRESULT hr = pWork();
    const HRESULT hrCommit = FromStatus(transaction.Commit());
    return FAILED(hr) ? hr : hrCommit;
}

}  // namespace

HRESULT DllRegisterServer() { return InOneTransaction(RegisterUnderTransaction); }

HRESULT DllUnregisterServer() { return InOneTransaction(UnregisterUnderTransaction); }
