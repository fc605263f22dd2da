#include "platform/win32/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/diagnostics.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/wide_text.h"

namespace {

// Modules loaded through LoadLibrary: their loader handle and how many loads are open.
struct LoadedModule {
    void* handle = nullptr;
    // Equals the dlclose calls still owed, since each successful LoadLibrary made one dlopen.
    unsigned references = 0;
};

class CLoadedModules {
public:
    static CLoadedModules& Instance() {
        static CLoadedModules modules;
        return modules;
    }
    std::mutex m_Mutex;
    std::map<HMODULE, LoadedModule> m_Modules;
};

// Goes through l_ld, the module's dynamic section, because that address lies inside the mapping.
// The link map's l_addr is a load offset and need not equal the base.
HMODULE BaseOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    return tarn::win32::ModuleHandleOf(map->l_ld);
}

// AT_PHDR is the address of the executable's program headers, which lie in its own image, so
// dladdr can find the base from it.
HMODULE ExecutableBase() {
    return tarn::win32::ModuleHandleOf(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

bool ExecutablePath(std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // incomplete and counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    path.assign(buffer, static_cast<size_t>(n));
    return true;
}

bool ModulePath(HMODULE module, std::string& path) {
    // The executable is handled apart because dladdr may report the name it was started with
    // rather than its path.
    if (module == nullptr || module == ExecutableBase()) return ExecutablePath(path);
    Dl_info info{};
    // The base must match exactly: an address in the middle of a module is not a handle to it.
    if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr) {
        return false;
    }
    if (info.dli_fname[0] == '/') {
        path = info.dli_fname;
        return true;
    }
    char* resolved = realpath(info.dli_fname, nullptr);
    if (resolved == nullptr) return false;
    path = resolved;
    std::free(resolved);
    return true;
}

template <class Char>
DWORD CopyPath(const std::basic_string<Char>& path, Char* fileName, DWORD size) {
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // size counts characters including the terminator. A path of 10 characters with size 10 is cut
    // to 9 and returns 10; with size 11 it fits and also returns 10. Only the last error tells the
    // two apart, which is why success sets it as well.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), (size - 1) * sizeof(Char));
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), (path.size() + 1) * sizeof(Char));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

}  // namespace

namespace tarn::win32 {

HMODULE ModuleHandleOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

}  // namespace tarn::win32

HMODULE LoadLibraryA(LPCSTR path) {
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (path[0] != '/' && std::strchr(path, '/') != nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // dlopen of a FIFO waits for a writer, and a device holds no module.
    struct stat info {};
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        tarn::win32::ReportDiagnostic(std::string("LoadLibrary: ") + (reason ? reason : path));
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const HMODULE module = BaseOfHandle(handle);
    if (module == nullptr) {
        dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto& modules = CLoadedModules::Instance();
    std::lock_guard lock(modules.m_Mutex);
    LoadedModule& entry = modules.m_Modules[module];
    entry.handle = handle;
    ++entry.references;
    return module;
}

HMODULE LoadLibraryW(LPCWSTR path) {
    std::string utf8;
    if (path == nullptr || !tarn::win32::WideToUtf8(path, utf8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(utf8.c_str());
}

BOOL FreeLibrary(HMODULE module) {
    void* handle = nullptr;
    {
        auto& modules = CLoadedModules::Instance();
        std::lock_guard lock(modules.m_Mutex);
        auto it = modules.m_Modules.find(module);
        if (it == modules.m_Modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        handle = it->second.handle;
        if (--it->second.references == 0) modules.m_Modules.erase(it);
    }
    // Outside the lock: the module's unload hooks may load or free modules themselves.
    dlclose(handle);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // Win32 passes an ordinal as a small integer in place of the pointer, so values below 0x10000
    // are refused before anything reads them as text.
    if (name == nullptr || reinterpret_cast<uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == nullptr) module = ExecutableBase();
    std::string path;
    void* handle = nullptr;
    if (module == ExecutableBase()) {
        handle = dlopen(nullptr, RTLD_LAZY);
    } else if (ModulePath(module, path)) {
        // RTLD_NOLOAD yields a handle only if the module is already resident, but still adds a
        // reference, which the dlclose after the lookup returns. The symbol therefore stays valid
        // only while other references keep the module loaded.
        handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    }
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    dlclose(handle);
    // dlsym also searches the module's dependencies; only the module's own symbols count.
    if (symbol == nullptr || tarn::win32::ModuleHandleOf(symbol) != module) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string path;
    if (!ModulePath(module, path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyPath(path, fileName, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::string path;
    std::wstring wide;
    if (!ModulePath(module, path) || !tarn::win32::Utf8ToWide(path, wide)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyPath(wide, fileName, size);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (name == nullptr) return ExecutableBase();
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Must come before dlclose, since the base is read through the handle.
    const HMODULE module = BaseOfHandle(handle);
    dlclose(handle);
    return module;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    if (name == nullptr) return ExecutableBase();
    std::string utf8;
    if (!tarn::win32::WideToUtf8(name, utf8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return GetModuleHandleA(utf8.c_str());
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }
