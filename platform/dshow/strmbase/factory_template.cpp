/*
 * Creates objects from a template entry on behalf of COM and counts the server locks of the
 * module. CreateInstance runs the entry's creation function, then queries the new object for the
 * requested interface; LockServer changes a count shared by all factories of the module, which
 * IsLocked reads.
 */
#include "platform/dshow/strmbase/factory_template.h"

namespace {

// Hidden, like the live-object count, so that every module keeps its own.
__attribute__((visibility("hidden"))) std::atomic<LONG> g_cServerLocks{0};

}  // namespace

// The count starts at 0, so whoever creates the factory must take the first reference. The
// template is not copied and must outlive the factory.
CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(L"Class factory"), m_pTemplate(pTemplate) {}

CClassFactory::~CClassFactory() = default;

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef() { return static_cast<ULONG>(m_cRef.fetch_add(1) + 1); }

ULONG CClassFactory::Release() {
    const LONG remaining = m_cRef.fetch_sub(1) - 1;
    if (remaining == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(remaining);
}

HRESULT CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An aggregating outer object needs the inner object's own IUnknown; another interface would
    // delegate its reference counting to the outer object.
    if (pUnkOuter != nullptr && riid != IID_IUnknown) return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* pObject = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    // A null object without a failure code is taken as a failed allocation.
    if (pObject == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been taken yet, so the object is deleted directly rather than released.
        delete pObject;
        return hr;
    }
    // The extra reference keeps the object alive across the query; a failed query thereby
    // destroys it.
    pObject->NonDelegatingAddRef();
    hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

HRESULT CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        g_cServerLocks.fetch_add(1);
    } else {
        g_cServerLocks.fetch_sub(1);
    }
    return S_OK;
}

bool CClassFactory::IsLocked() { return g_cServerLocks.load() > 0; }
