// A COM server module loaded for its registration entry points, and unloaded when done with:
// what `tarnmux register`/`unregister` and tarn-regsvr both call. Header only, so that
// tarn-regsvr, which links the platform alone, can use it.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

class CRegistrationModule {
public:
    using Entry = HRESULT (*)();

    // path as dlopen takes it: one without a slash is searched on the library path.
    explicit CRegistrationModule(const std::string& path)
        : m_pHandle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (m_pHandle == nullptr) {
            const char* pszReason = dlerror();
            m_LoadFailure = pszReason != nullptr ? pszReason : "unknown reason";
        }
    }
    ~CRegistrationModule() {
        if (m_pHandle != nullptr) dlclose(m_pHandle);
    }
    CRegistrationModule(const CRegistrationModule&) = delete;
    CRegistrationModule& operator=(const CRegistrationModule&) = delete;

    bool IsLoaded() const { return m_pHandle != nullptr; }
    // dlerror's words for a module that could not be loaded.
    const std::string& LoadFailure() const { return m_LoadFailure; }

    static const char* EntryName(bool bRegister) {
        return bRegister ? "DllRegisterServer" : "DllUnregisterServer";
    }
    // DllRegisterServer (bRegister) or DllUnregisterServer; nullptr when the module lacks it.
    Entry Find(bool bRegister) const {
        return reinterpret_cast<Entry>(dlsym(m_pHandle, EntryName(bRegister)));
    }

private:
    void* const m_pHandle;
    std::string m_LoadFailure;
};

}  // namespace tarn::tarnmux
