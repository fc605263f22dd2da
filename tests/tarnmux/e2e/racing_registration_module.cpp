// A stand-in COM server module whose unregistration meets another process's registration:
// DllRegisterServer names this file as the multiplexer's server; DllUnregisterServer removes
// that and then, as another process registering at that moment would, names the file in
// TARNMUX_TEST_OTHER in the same registry.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/error_codes.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_key_holder.h"
#include "platform/win32/result_codes.h"

namespace {

constexpr const char* kClassKey = "CLSID\\{A3ADE547-B67E-4B97-B804-32C7BEA85814}";

HRESULT NameServer(const char* pszPath) {
    const std::string key = std::string(kClassKey) + "\\InprocServer32";
    CRegKeyHolder server;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        server.Address(), nullptr) != ERROR_SUCCESS) {
        return E_FAIL;
    }
    const LSTATUS status =
        RegSetValueExA(server.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszPath),
                       static_cast<DWORD>(std::strlen(pszPath) + 1));
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &self) == 0) return E_FAIL;
    return NameServer(self.dli_fname);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    const LSTATUS status = RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return E_FAIL;
    const char* pszOther = std::getenv("TARNMUX_TEST_OTHER");
    return pszOther != nullptr ? NameServer(pszOther) : S_OK;
}
