// The server scheme of a module built on these base classes: a table of CFactoryTemplate
// entries, one CClassFactory per request for a class object, and the counts that tell the
// module whether it may be unloaded.
#pragma once

#include <atomic>

#include "platform/com/class_factory.h"
#include "platform/dshow/setup_interfaces.h"
#include "platform/dshow/strmbase/unknown_base.h"

// Makes a new object (no reference yet) or null; may set *phr to a failure, in which case the
// caller destroys the object.
using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the module loads and FALSE when it unloads.
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

struct CFactoryTemplate {
    LPCWSTR m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    bool IsClassID(REFCLSID rclsid) const { return *m_ClsID == rclsid; }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);
    ~CClassFactory() override;

    // IUnknown and IClassFactory; anything else E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    // Destroys the factory at 0.
    ULONG Release() override;

    // With an outer object only IUnknown may be asked for (E_NOINTERFACE). A failed creation
    // or query leaves no object behind.
    HRESULT CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL fLock) override;

    // True while LockServer(TRUE) calls outnumber LockServer(FALSE) calls in this module.
    static bool IsLocked();

private:
    const CFactoryTemplate* m_pTemplate;
    std::atomic<LONG> m_cRef{0};
};

// True when the module has no live object and no server lock: DllCanUnloadNow's test.
inline bool ModuleCanUnload() {
    return CBaseObject::ObjectsActive() == 0 && !CClassFactory::IsLocked();
}
