/*
 * Gets the multiplexer filter from the registered class if it can, else from the module at
 * modulePath. CreateFilter tries CoCreateInstance first and lets the result code decide: an
 * unregistered class or unreadable registry falls back silently, a module that fails to load falls
 * back with a warning, and other failures go to the caller. CreateFromModule loads the module once
 * and keeps its handle in m_pHandle, which the destructor closes if the module allows it.
 */
#include "muxing/graph/multiplexer_module.h"

#include <dlfcn.h>

#include "muxing/graph/com_ref.h"
#include "muxing/graph/registered_server.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/error_codes.h"

namespace tarn::tarnmux {

namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowEntry = HRESULT (*)();

// The registered module is gone, is no module, or lacks the entry point: a stale registration.
bool IsLoadFailure(HRESULT hr) {
    return hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL ||
           hr == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
}

std::string StaleRegistrationWarning() {
    const std::string registered = RegisteredServerPath();
    // A registration at the machine-wide path is removed with --system and root's rights; one
    // elsewhere needs only its path.
    const std::string command = registered == MachineServerPath()
                                    ? "'tarnmux unregister --system " + registered + "' (as root)"
                                    : "'tarnmux unregister " + registered + "'";
    return registered + ": the registered multiplexer cannot be loaded; using the one installed "
                        "with tarnmux (" + command + " removes the registration)";
}

std::string LastLoadFailure() {
    // dlerror clears the message it returns, so it is called once and its result kept; a second
    // call would give null.
    const char* pszReason = dlerror();
    return pszReason != nullptr ? pszReason : "unknown reason";
}

}  // namespace

CMultiplexerModule::~CMultiplexerModule() {
    if (m_pHandle == nullptr) return;
    // When the entry point is absent or answers anything but S_OK, the handle is left open and the
    // module stays loaded until the process ends.
    const auto pCanUnload =
        reinterpret_cast<CanUnloadNowEntry>(dlsym(m_pHandle, "DllCanUnloadNow"));
    // A module with objects still alive must stay: their code lives in it.
    if (pCanUnload != nullptr && pCanUnload() == S_OK) dlclose(m_pHandle);
}

HRESULT CMultiplexerModule::CreateFilter(const std::string& modulePath, IBaseFilter** ppFilter,
                                         std::string* pReason, std::string* pWarning) {
    *ppFilter = nullptr;
    pReason->clear();
    pWarning->clear();
    const HRESULT hr = CoCreateInstance(CLSID_TarnMpeg1Mux, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    // A registry that cannot be read has said why on standard error; muxing needs none.
    if (hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_READREGDB) {
        return CreateFromModule(modulePath, ppFilter, pReason);
    }
    if (IsLoadFailure(hr)) {
        *pWarning = StaleRegistrationWarning();
        return CreateFromModule(modulePath, ppFilter, pReason);
    }
    // Here the class was found and its module did not fail to load, so the installed module is not
    // tried in its place and the failure is reported as it is.
    if (FAILED(hr)) *pReason = "cannot create the registered multiplexer";
    return hr;
}

HRESULT CMultiplexerModule::CreateFromModule(const std::string& modulePath, IBaseFilter** ppFilter,
                                             std::string* pReason) {
    // A later call reuses the handle, so the destructor has a single dlopen to balance. RTLD_NOW
    // resolves the module's functions at once, so a missing symbol fails here with a reason
    // instead of in the middle of a run.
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
    // A shared library of another sort can load without trouble; only the missing entry point
    // shows that it is no COM server.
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
