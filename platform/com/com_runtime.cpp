/*
 * Creates COM objects and class factories from two sources: a table of built-in classes, asked
 * first, and modules whose absolute path comes from the registry. For a registered class,
 * CoCreateInstance goes through CoGetClassObject, which resolves the path with ServerPath and
 * passes it to the process-wide CServerCache; the cache loads the module on first use and calls
 * its DllGetClassObject. A mutex guards the cache's list but is released around calls to the
 * servers' exported functions, while a busy count holds the entry. CoInitializeEx and
 * CoUninitialize keep a per-thread count that object creation does not consult.
 */
#include "platform/com/com_runtime.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/runtime_class_table.h"
#include "platform/win32/diagnostics.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_key_holder.h"

namespace {

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunction = HRESULT (*)();

// The model matters only while initCount is above 0; at 0 the next CoInitializeEx overwrites it.
struct ThreadState {
    unsigned initCount = 0;
    DWORD model = COINIT_MULTITHREADED;
};
thread_local ThreadState t_com;

// A loaded in-process server. While a call into it is under way, it is not unloaded.
struct Server {
    std::string path;
    // Destroying a Server does not free the module, so code that drops an entry must also call
    // FreeLibrary.
    HMODULE module = nullptr;
    DllGetClassObjectFunction getClassObject = nullptr;
    DllCanUnloadNowFunction canUnloadNow = nullptr;
    unsigned busy = 0;  // calls into the server under way
    uint64_t uses = 0;  // DllGetClassObject calls so far
};

class CServerCache {
public:
    static CServerCache& Instance() {
        static CServerCache cache;
        return cache;
    }

    HRESULT GetClassObject(REFCLSID clsid, const std::string& path, REFIID riid, void** ppv) {
        Server* server = nullptr;
        {
            std::lock_guard lock(m_Mutex);
            const HRESULT hr = Find(path, server);
            if (FAILED(hr)) return hr;
            ++server->busy;
            ++server->uses;
        }
        // Called without the lock, so the server may itself request other classes here; the raised
        // busy count keeps FreeUnused from erasing the entry meanwhile.
        const HRESULT hr = server->getClassObject(clsid, riid, ppv);
        std::lock_guard lock(m_Mutex);
        --server->busy;
        return hr;
    }

    // DllCanUnloadNow runs without the lock (a server may use COM in it); a server that was
    // used while it was being asked stays loaded.
    void FreeUnused() {
        struct Candidate {
            Server* server;
            uint64_t uses;
        };
        std::vector<Candidate> candidates;
        {
            std::lock_guard lock(m_Mutex);
            for (auto& server : m_Servers) {
                if (server->busy != 0 || server->canUnloadNow == nullptr) continue;
                // Holds the entry while the lock is released, and makes a second FreeUnused
                // running at the same time skip it.
                ++server->busy;
                candidates.push_back(Candidate{server.get(), server->uses});
            }
        }
        // Collected here and freed after the loop, because an unload hook that reached
        // GetClassObject under the lock would block on a mutex its own thread holds.
        std::vector<HMODULE> unload;
        for (const Candidate& candidate : candidates) {
            const HRESULT answer = candidate.server->canUnloadNow();
            std::lock_guard lock(m_Mutex);
            Server* server = candidate.server;
            // The decrement stands first so that it happens whatever the answer. If uses was 5
            // when gathered and one request came in during the question, it is now 6 and the
            // module stays, even with busy back at 0.
            if (--server->busy != 0 || answer != S_OK || server->uses != candidate.uses) continue;
            unload.push_back(server->module);
            // Searched anew, since other threads may have added or erased entries while the lock
            // was free.
            for (auto it = m_Servers.begin(); it != m_Servers.end(); ++it) {
                if (it->get() == server) {
                    m_Servers.erase(it);
                    break;
                }
            }
        }
        // Unload hooks run now and may use COM themselves.
        for (HMODULE module : unload) FreeLibrary(module);
    }

private:
    // Must be called with m_Mutex held. On success, result points to an entry that m_Servers owns.
    HRESULT Find(const std::string& path, Server*& result) {
        for (auto& server : m_Servers) {
            if (server->path == path) {
                result = server.get();
                return S_OK;
            }
        }
        const HMODULE module = LoadLibraryA(path.c_str());
        if (module == nullptr) {
            const DWORD error = GetLastError();
            return error == ERROR_BAD_EXE_FORMAT ? HRESULT_FROM_WIN32(error) : CO_E_DLLNOTFOUND;
        }
        // Another spelling of a path already loaded: keep one entry per module.
        for (auto& server : m_Servers) {
            // The load above took another reference on the module. It is given back because the
            // entry accounts for just one, which FreeUnused releases.
            if (server->module == module) {
                FreeLibrary(module);
                result = server.get();
                return S_OK;
            }
        }
        auto server = std::unique_ptr<Server>(new (std::nothrow) Server);
        if (server == nullptr) {
            FreeLibrary(module);
            return E_OUTOFMEMORY;
        }
        server->path = path;
        server->module = module;
        server->getClassObject = reinterpret_cast<DllGetClassObjectFunction>(
            GetProcAddress(module, "DllGetClassObject"));
        server->canUnloadNow =
            reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
        if (server->getClassObject == nullptr) {
            FreeLibrary(module);
            return CO_E_ERRORINDLL;
        }
        result = server.get();
        m_Servers.push_back(std::move(server));
        return S_OK;
    }

    std::mutex m_Mutex;
    // Held by pointer so that a Server keeps its address when the vector grows or shrinks; callers
    // use it without the lock.
    std::vector<std::unique_ptr<Server>> m_Servers;
};

// A missing or deleted key or value means the class is not registered; other errors are reported
// as a registry that cannot be read.
HRESULT RegistryFailure(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED ? REGDB_E_CLASSNOTREG
                                                                         : REGDB_E_READREGDB;
}

// The registered module of a class: an absolute path, never one relative to the current
// directory.
HRESULT ServerPath(REFCLSID clsid, std::string& path) {
    char guid[kGuidStringChars];
    tarn::com::GuidToString(clsid, guid);
    const std::string keyName = std::string("CLSID\\") + guid + "\\InprocServer32";
    CRegKeyHolder key;
    LSTATUS status = RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, key.Address());
    if (status != ERROR_SUCCESS) return RegistryFailure(status);
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    status = RegQueryValueExA(key.Get(), nullptr, nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS) return RegistryFailure(status);
    if (type != REG_SZ || bytes <= 1) return REGDB_E_CLASSNOTREG;
    std::string value(bytes, '\0');
    status = RegQueryValueExA(key.Get(), nullptr, nullptr, &type,
                              reinterpret_cast<BYTE*>(value.data()), &bytes);
    if (status != ERROR_SUCCESS) return RegistryFailure(status);
    if (type != REG_SZ) return REGDB_E_CLASSNOTREG;
    // The byte count includes the terminating NUL: "/a.so" is stored as 6 bytes and becomes a
    // string of 5. The test for 0 keeps the unsigned subtraction from wrapping.
    value.resize(bytes == 0 ? 0 : bytes - 1);
    if (value.empty() || value.front() != '/') {
        tarn::win32::ReportDiagnostic("CoCreateInstance: refusing the relative server path \"" +
                                      value + "\" of " + guid);
        return CO_E_DLLNOTFOUND;
    }
    path = std::move(value);
    return S_OK;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr) return E_INVALIDARG;
    // Keeps only the model bit, so 0x6 (apartment with OLE1DDE disabled) gives 0x2 and matches an
    // earlier plain apartment call.
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_com.initCount != 0 && t_com.model != model) return RPC_E_CHANGED_MODE;
    t_com.model = model;
    return t_com.initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    // A surplus call is ignored; without the test the unsigned count would wrap.
    if (t_com.initCount != 0) --t_com.initCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    // Checked before the registry, so a registered entry cannot replace a built-in class.
    if (tarn::com::FindRuntimeClass(clsid) != nullptr) {
        return tarn::com::GetRuntimeClassObject(clsid, riid, ppv);
    }
    try {
        std::string path;
        const HRESULT hr = ServerPath(clsid, path);
        if (FAILED(hr)) return hr;
        return CServerCache::Instance().GetClassObject(clsid, path, riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    if (tarn::com::FindRuntimeClass(clsid) != nullptr) {
        return CreateRuntimeClassInstance(clsid, outer, riid, ppv);
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (factory == nullptr) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory was needed for this one call; its reference is dropped whether or not creation
    // succeeded.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    try {
        CServerCache::Instance().FreeUnused();
    } catch (const std::bad_alloc&) {
        // Nothing is unloaded this time; the next call tries again.
    }
}
