/*
 * Derives the module's path from where the dynamic loader found this library. Only the place
 * beside it is probed; the fallback is returned unchecked.
 */
#include "libtarnmux/module_location.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace tarn::libtarnmux {

namespace {

constexpr const char* kModuleFileName = "libtarnmpeg1mux.so";

}  // namespace

std::string MultiplexerModulePath() {
    Dl_info info{};
    // Any function of this library tells where the library is.
    if (dladdr(reinterpret_cast<void*>(&MultiplexerModulePath), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    char szLibrary[PATH_MAX];
    const std::string library =
        realpath(info.dli_fname, szLibrary) != nullptr ? szLibrary : info.dli_fname;
    // The slash stays: "/opt/a/lib.so" gives "/opt/a/". Without a slash npos + 1 wraps to 0, so
    // the directory is empty.
    const std::string directory = library.substr(0, library.rfind('/') + 1);
    const std::string beside = directory + kModuleFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return directory + "tarn/" + kModuleFileName;
}

}  // namespace tarn::libtarnmux
