#include "apps/tarnmux/cli/module_command.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/messages.h"
#include "muxing/graph/registered_server.h"
#include "muxing/graph/registration_module.h"
#include "platform/win32/registry_transaction.h"
#include "platform/win32/result_codes.h"

#ifndef TARNMUX_MODULE_DIR
#error "TARNMUX_MODULE_DIR comes from the build: the module's directory relative to tarnmux"
#endif

namespace {

constexpr const char* kModuleFileName = "libtarnmpeg1mux.so";

// dlopen searches the library path for a bare name; a name with a slash is taken as a path.
std::string AsPath(const std::string& module) {
    return module.find('/') == std::string::npos ? "./" + module : module;
}

// dlerror's text, without the path it repeats in front when the message names it already.
std::string LoadFailureReason(const std::string& path,
                              const tarn::tarnmux::CRegistrationModule& module) {
    std::string reason = module.LoadFailure();
    const std::string prefix = path + ": ";
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
    return reason;
}

}  // namespace

std::string InstalledModulePath() {
    char szExecutable[PATH_MAX];
    // readlink does not terminate the text, so the string below is built from the returned length.
    const ssize_t cch = readlink("/proc/self/exe", szExecutable, sizeof(szExecutable) - 1);
    // Without the executable's path the bare file name is returned, which dlopen looks up in the
    // library search path.
    if (cch <= 0) return kModuleFileName;
    const std::string executable(szExecutable, static_cast<size_t>(cch));
    // Keeps the slash: "/usr/bin/tarnmux" gives "/usr/bin/", to which names can be appended
    // directly.
    const std::string directory = executable.substr(0, executable.rfind('/') + 1);
    // The build tree puts the module beside tarnmux; an installed tree keeps it in the
    // library directory, at the same place relative to tarnmux wherever the tree is moved.
    const std::string beside = directory + kModuleFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    const std::string installed = directory + TARNMUX_MODULE_DIR + "/" + kModuleFileName;
    // The registry keeps the path it is given: a clean one, without "bin/..".
    char szResolved[PATH_MAX];
    // realpath fails when the file does not exist; the unresolved path is then returned, so that
    // the load error can still name it.
    return realpath(installed.c_str(), szResolved) != nullptr ? szResolved : installed;
}

namespace {

// How the messages name the registry file that changes go to.
std::string RegistryFileName() {
    const std::string path = tarn::win32::RegistryFilePath();
    return path.empty() ? std::string("the registry") : path;
}

std::string VersionSuffix(const std::string& path) {
    const std::string version = tarn::tarnmux::FileVersionText(path);
    return version.empty() ? std::string() : " (version " + version + ")";
}

std::string RegisterOutcome(const std::string& path, const std::string& after) {
    // The call succeeded but the registry names a different file, so the module kept that
    // registration in place of its own.
    if (!after.empty() && !tarn::tarnmux::IsSameExistingFile(after, path)) {
        return "left the registration of " + after + VersionSuffix(after) +
               " in place: it is newer";
    }
    return "registered in " + RegistryFileName();
}

std::string MachineStays(const std::string& registered) {
    return "the machine's registration of " + registered +
           " stays: 'tarnmux unregister --system' (as root) removes it";
}

// Each registration named by the file it was read from: another process may register while
// this one unregisters, in the user's file as well as the machine's.
std::string UnregisterOutcome(const std::string& path,
                              const tarn::tarnmux::SERVER_REGISTRATIONS& before,
                              const tarn::tarnmux::SERVER_REGISTRATIONS& after) {
    using tarn::tarnmux::IsSameExistingFile;
    const std::string file = RegistryFileName();
    if (before.Effective().empty()) return "was not registered in " + file;
    if (!after.writable.empty()) {
        if (after.writable == before.writable && !IsSameExistingFile(after.writable, path)) {
            return "left the registration of " + after.writable +
                   " in place: it belongs to another file";
        }
        return "unregistered from " + file + "; " + file + " now names " + after.writable +
               ", registered since by another process";
    }
    if (after.machine.empty()) return "unregistered from " + file;
    if (before.writable.empty()) {
        if (IsSameExistingFile(after.machine, path)) return MachineStays(after.machine);
        return "left the registration of " + after.machine +
               " in place: it belongs to another file";
    }
    return "unregistered from " + file + "; " + MachineStays(after.machine);
}

// No module can unregister itself once its file is gone: tarnmux removes the entries itself.
int RemoveGoneRegistration(const std::string& path) {
    const HRESULT hr = tarn::tarnmux::RemoveRegistrationOf(path);
    if (FAILED(hr)) {
        ReportFailure(path.c_str(), "unregistration failed", hr);
        return kExitFailure;
    }
    const std::string registered = tarn::tarnmux::RegisteredServerPath();
    // Compared as text, because the file no longer exists and cannot be compared as a file. This
    // test precedes S_OK so that a remaining machine entry is named even when the user's was
    // removed.
    if (registered == path) {
        ReportMessage(path.c_str(), MachineStays(registered));
    } else if (hr == S_OK) {
        ReportMessage(path.c_str(), "removed the registration of a file that is gone from " +
                                        RegistryFileName());
    } else if (registered.empty()) {
        ReportMessage(path.c_str(), "was not registered in " + RegistryFileName());
    } else {
        ReportMessage(path.c_str(), "was not registered: the registration names " + registered);
    }
    return kExitSuccess;
}

bool IsGone(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling link still counts as present. Errors other than
    // ENOENT, such as a denied directory, do too, and loading then reports them.
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

int RunModuleRegistration(const std::optional<std::string>& module, bool bRegister,
                          bool bMachine) {
    if (bMachine) tarn::win32::SetRegistryScope(tarn::win32::RegistryScope::Machine);
    const std::string path = module ? AsPath(*module) : InstalledModulePath();
    if (!bRegister && IsGone(path)) return RemoveGoneRegistration(path);
    const tarn::tarnmux::SERVER_REGISTRATIONS before = tarn::tarnmux::ReadServerRegistrations();
    const tarn::tarnmux::CRegistrationModule loaded(path);
    if (!loaded.IsLoaded()) {
        ReportMessage(path.c_str(),
                      "cannot load the module: " + LoadFailureReason(path, loaded));
        return kExitUsage;
    }
    const auto pEntry = loaded.Find(bRegister);
    if (pEntry == nullptr) {
        ReportMessage(path.c_str(), std::string("not a COM server module: it has no ") +
                                        tarn::tarnmux::CRegistrationModule::EntryName(bRegister));
        return kExitUsage;
    }
    const HRESULT hr = pEntry();
    if (FAILED(hr)) {
        std::string text =
            FailureText(bRegister ? "registration failed" : "unregistration failed", hr);
        if (bMachine && geteuid() != 0) {
            text += " (--system changes the machine's registry: run it as root)";
        }
        ReportMessage(path.c_str(), text);
        return kExitFailure;
    }
    const tarn::tarnmux::SERVER_REGISTRATIONS after = tarn::tarnmux::ReadServerRegistrations();
    ReportMessage(path.c_str(), bRegister ? RegisterOutcome(path, after.Effective())
                                          : UnregisterOutcome(path, before, after));
    return kExitSuccess;
}
