// tarn-regsvr [--unregister] MODULE: calls the module's DllRegisterServer (or
// DllUnregisterServer) on the machine's registry. Exit status: 0 done, 1 the call failed (the
// registry could not be changed), 2 the module cannot be loaded or is no COM server, 64 usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "muxing/graph/registration_module.h"
#include "platform/win32/registry_transaction.h"
#include "platform/win32/result_codes.h"

namespace {

constexpr int kDone = 0;
constexpr int kCallFailed = 1;
constexpr int kNoServer = 2;
constexpr int kUsage = 64;

void Say(const std::string& module, const std::string& text) {
    std::fprintf(stderr, "tarn-regsvr: %s: %s\n", module.c_str(), text.c_str());
}

// Loads the module, looks up one of its two entry points and calls it, turning each outcome into
// an exit status. The machine scope is set first, so it is already in force when the module's code
// runs.
int Run(const std::string& module, bool bRegister) {
    tarn::win32::SetRegistryScope(tarn::win32::RegistryScope::Machine);
    const tarn::tarnmux::CRegistrationModule loaded(module);
    if (!loaded.IsLoaded()) {
        Say(module, "cannot load the module: " + loaded.LoadFailure());
        return kNoServer;
    }
    const auto pEntry = loaded.Find(bRegister);
    if (pEntry == nullptr) {
        Say(module, std::string("not a COM server module: it has no ") +
                        tarn::tarnmux::CRegistrationModule::EntryName(bRegister));
        return kNoServer;
    }
    const HRESULT hr = pEntry();
    const std::string registry = tarn::win32::RegistryFilePath();
    if (FAILED(hr)) {
        // Ten characters and the terminator fit: E_ACCESSDENIED prints as 0x80070005.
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
    // The option counts only with a module after it; alone it is taken as the module and fails the
    // test for a leading slash.
    const bool bUnregister = argc == 3 && std::strcmp(argv[1], "--unregister") == 0;
    // The count is compared first, so argv[argc - 1] is read only when a module argument exists.
    // The path must be absolute: ./module.so gets the usage text and 64.
    if (argc != 2 + (bUnregister ? 1 : 0) || argv[argc - 1][0] != '/') {
        std::fputs("usage: tarn-regsvr [--unregister] /path/to/module.so\n", stderr);
        return kUsage;
    }
    return Run(argv[argc - 1], !bUnregister);
}
