/*
 * Makes the multiplexer filter through COM's class registration or, when the class is not
 * registered, straight from a module file by way of its exported DllGetClassObject. The module's
 * handle stays in the object, so that later calls use the same load and the destructor can decide
 * whether to unload it. A failure comes back as an HRESULT with a readable sentence in *pReason.
 */
#include "apps/tarnmux/mux/multiplexer_module.h"

#include <dlfcn.h>

#include "apps/tarnmux/mux/com_ref.h"
#include "platform/com/com_runtime.h"

namespace tarn::tarnmux {

namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowEntry = HRESULT (*)();

// dlerror gives null when no failure is pending, and a std::string must not be built from null.
// Reading also clears the message, so this is called once, right after the failed dlopen.
std::string LastLoadFailure() {
    const char* pszReason = dlerror();
    return pszReason != nullptr ? pszReason : "unknown reason";
}

}  // namespace

CMultiplexerModule::~CMultiplexerModule() {
    if (m_pHandle == nullptr) return;
    // A module that lacks this export, or answers anything but S_OK, is left loaded.
    const auto pCanUnload =
        reinterpret_cast<CanUnloadNowEntry>(dlsym(m_pHandle, "DllCanUnloadNow"));
    // A module with objects still alive must stay: their code lives in it.
    if (pCanUnload != nullptr && pCanUnload() == S_OK) dlclose(m_pHandle);
}

HRESULT CMultiplexerModule::CreateFilter(const std::string& modulePath, IBaseFilter** ppFilter,
                                         std::string* pReason) {
    *ppFilter = nullptr;
    pReason->clear();
    const HRESULT hr = CoCreateInstance(CLSID_TarnMpeg1Mux, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    // Only an unregistered class leads on to modulePath; any other failure of the registered
    // multiplexer, such as E_OUTOFMEMORY, is returned as it is.
    if (hr != REGDB_E_CLASSNOTREG) {
        if (FAILED(hr)) *pReason = "cannot create the registered multiplexer";
        return hr;
    }
    return CreateFromModule(modulePath, ppFilter, pReason);
}

HRESULT CMultiplexerModule::CreateFromModule(const std::string& modulePath, IBaseFilter** ppFilter,
                                             std::string* pReason) {
    // A failed load leaves the handle null, so the next call tries again.
    if (m_pHandle == nullptr) {
        // An absolute path: dlopen must not search the library path for it.
        m_pHandle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_pHandle == nullptr) {
            *pReason = "the multiplexer is not registered and its module cannot be loaded: " +
                       LastLoadFailure();
            return CO_E_DLLNOTFOUND;
        }
    }
    const auto pGetClassObject =
        reinterpret_cast<GetClassObjectEntry>(dlsym(m_pHandle, "DllGetClassObject"));
    if (pGetClassObject == nullptr) {
        *pReason = modulePath + " is not a COM server module: it has no DllGetClassObject";
        return CO_E_ERRORINDLL;
    }
    TComRef<IClassFactory> pFactory;
    HRESULT hr = pGetClassObject(CLSID_TarnMpeg1Mux, IID_IClassFactory, pFactory.OutVoid());
    if (FAILED(hr)) {
        *pReason = modulePath + " does not offer the multiplexer";
        return hr;
    }
    hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    if (FAILED(hr)) *pReason = "the multiplexer's module cannot create it";
    return hr;
}

}  // namespace tarn::tarnmux
