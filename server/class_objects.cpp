/*
 * Serves COM's class and unload requests: a class asked for is looked up in g_Templates and gets a
 * new factory tied to its entry, while unloading is granted once ModuleCanUnload agrees.
 */
#include <new>

#include "platform/dshow/strmbase/factory_template.h"
#include "server/server_exports.h"
#include "trace/trace_file_destination.h"

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;

    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].IsClassID(rclsid)) continue;
        auto* pFactory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (pFactory == nullptr) return E_OUTOFMEMORY;
        // This reference belongs to the caller, who gives it back with Release.
        pFactory->AddRef();
        *ppv = static_cast<IClassFactory*>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() {
    if (!ModuleCanUnload()) return S_FALSE;
    // The module may be unloaded after this answer: no writer may keep a link into it.
    DetachTraceFile();
    return S_OK;
}
