#include "platform/dshow/strmbase/unknown_base.h"

namespace {

// Hidden so that a module's count is never bound to another module's copy of this library.
__attribute__((visibility("hidden"))) std::atomic<LONG> g_cActiveObjects{0};

}  // namespace

CBaseObject::CBaseObject(LPCWSTR pName) : m_pName(pName) { g_cActiveObjects.fetch_add(1); }

CBaseObject::~CBaseObject() { g_cActiveObjects.fetch_sub(1); }

LONG CBaseObject::ObjectsActive() { return g_cActiveObjects.load(); }

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/)
    : CBaseObject(pName), m_Inner(this), m_pUnknown(pUnk != nullptr ? pUnk : &m_Inner) {}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) return GetInterface(&m_Inner, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(m_cRef.fetch_add(1) + 1); }

ULONG CUnknown::NonDelegatingRelease() {
    const LONG remaining = m_cRef.fetch_sub(1) - 1;
    if (remaining == 0) {
        // Guards against the destructor's own AddRef/Release pairs destroying it twice.
        m_cRef.store(1);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(remaining);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
