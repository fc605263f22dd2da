// tarn-regsvr [--unregister] MODULE: calls the module's DllRegisterServer (or
// DllUnregisterServer) on the machine's registry. Exit status: 0 done, 1 the call failed (the
// registry could not be changed), 2 the module cannot be loaded or is no COM server, 64 usage.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/registry_transaction.h"
#include "platform/win32/result_codes.h"

namespace {

constexpr int kDone = 0;
constexpr int kCallFailed = 1;
constexpr int kNoServer = 2;
constexpr int kUsage = 64;

using RegistrationEntry = HRESULT (*)();

void Say(const std::string& module, const std::string& text) {
    std::fprintf(stderr, "tarn-regsvr: %s: %s\n", module.c_str(), text.c_str());
}

// Unloads the module when the program is done with it.
class CLoadedModule {
public:
    explicit CLoadedModule(const std::string& path)
        : m_pHandle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~CLoadedModule() {
        if (m_pHandle != nullptr) dlclose(m_pHandle);
    }
    CLoadedModule(const CLoadedModule&) = delete;
    CLoadedModule& operator=(const CLoadedModule&) = delete;

    bool IsLoaded() const { return m_pHandle != nullptr; }
    void* Find(const char* pszName) const { return dlsym(m_pHandle, pszName); }

private:
    void* const m_pHandle;
};

int Run(const std::string& module, bool bRegister) {
    tarn::win32::SetRegistryScope(tarn::win32::RegistryScope::Machine);
    const CLoadedModule loaded(module);
    if (!loaded.IsLoaded()) {
        const char* pszReason = dlerror();
        Say(module, std::string("cannot load the module: ") +
                        (pszReason != nullptr ? pszReason : "unknown reason"));
        return kNoServer;
    }
    const char* pszEntry = bRegister ? "DllRegisterServer" : "DllUnregisterServer";
    const auto pEntry = reinterpret_cast<RegistrationEntry>(loaded.Find(pszEntry));
    if (pEntry == nullptr) {
        Say(module, std::string("not a COM server module: it has no ") + pszEntry);
        return kNoServer;
    }
    const HRESULT hr = pEntry();
    const std::string registry = tarn::win32::RegistryFilePath();
    if (FAILED(hr)) {
        char szCode[16];
        std::snprintf(szCode, sizeof(szCode), "0x%08X", static_cast<unsigned>(hr));
        Say(module, std::string(bRegister ? "registration" : "unregistration") + " in " +
                        registry + " failed (" + szCode + ")");
        return kCallFailed;
    }
    Say(module, (bRegister ? "registered in " : "unregistered from ") + registry);
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    const bool bUnregister = argc == 3 && std::strcmp(argv[1], "--unregister") == 0;
    if (argc != 2 + (bUnregister ? 1 : 0) || argv[argc - 1][0] != '/') {
        std::fputs("usage: tarn-regsvr [--unregister] /path/to/module.so\n", stderr);
        return kUsage;
    }
    return Run(argv[argc - 1], !bUnregister);
}
