#include "server/filter_registration.h"
#include "server/module_instance.h"
#include "server/module_path.h"
#include "server/mux_templates.h"
#include "server/registration_guard.h"
#include "server/server_exports.h"
#include "server/server_keys.h"

HRESULT DllRegisterServer() {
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

HRESULT DllUnregisterServer() {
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
