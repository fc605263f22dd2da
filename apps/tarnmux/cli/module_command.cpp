#include "apps/tarnmux/cli/module_command.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/messages.h"
#include "platform/win32/result_codes.h"

#ifndef TARNMUX_MODULE_DIR
#error "TARNMUX_MODULE_DIR comes from the build: the module's directory relative to tarnmux"
#endif

namespace {

constexpr const char* kModuleFileName = "libtarnmpeg1mux.so";

using RegistrationEntry = HRESULT (*)();

// Unloads the module when the command is done with it.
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

// dlopen searches the library path for a bare name; a name with a slash is taken as a path.
std::string AsPath(const std::string& module) {
    return module.find('/') == std::string::npos ? "./" + module : module;
}

// dlerror's text, without the path it repeats in front when the message names it already.
std::string LoadFailureReason(const std::string& path) {
    const char* pszReason = dlerror();
    if (pszReason == nullptr) return "unknown reason";
    std::string reason = pszReason;
    const std::string prefix = path + ": ";
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
    return reason;
}

}  // namespace

std::string InstalledModulePath() {
    char szExecutable[PATH_MAX];
    const ssize_t cch = readlink("/proc/self/exe", szExecutable, sizeof(szExecutable) - 1);
    if (cch <= 0) return kModuleFileName;
    const std::string executable(szExecutable, static_cast<size_t>(cch));
    const std::string directory = executable.substr(0, executable.rfind('/') + 1);
    // The build tree puts the module beside tarnmux; an installed tree keeps it in the
    // library directory, at the same place relative to tarnmux wherever the tree is moved.
    const std::string beside = directory + kModuleFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    const std::string installed = directory + TARNMUX_MODULE_DIR + "/" + kModuleFileName;
    // The registry keeps the path it is given: a clean one, without "bin/..".
    char szResolved[PATH_MAX];
    return realpath(installed.c_str(), szResolved) != nullptr ? szResolved : installed;
}

int RunModuleRegistration(const std::optional<std::string>& module, bool bRegister) {
    const std::string path = module ? AsPath(*module) : InstalledModulePath();
    const CLoadedModule loaded(path);
    if (!loaded.IsLoaded()) {
        ReportMessage(path.c_str(), "cannot load the module: " + LoadFailureReason(path));
        return kExitUsage;
    }
    const char* pszEntry = bRegister ? "DllRegisterServer" : "DllUnregisterServer";
    const auto pEntry = reinterpret_cast<RegistrationEntry>(loaded.Find(pszEntry));
    if (pEntry == nullptr) {
        ReportMessage(path.c_str(), std::string("not a COM server module: it has no ") + pszEntry);
        return kExitUsage;
    }
    const HRESULT hr = pEntry();
    if (FAILED(hr)) {
        ReportFailure(path.c_str(), bRegister ? "registration failed" : "unregistration failed",
                      hr);
        return kExitFailure;
    }
    ReportMessage(path.c_str(), bRegister ? "registered" : "unregistered");
    return kExitSuccess;
}
