// COM object bases: INonDelegatingUnknown, CBaseObject (the module's live-object count),
// CUnknown (reference counting and aggregation) and the GetInterface helper.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

// The object's own IUnknown. An aggregated object answers its IUnknown calls through the
// outer object and keeps these for the outer object to reach it.
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Every object of the module counts itself here while it exists, so that the module knows
// when it may be unloaded. The count lives in this static library, so each module that links
// it keeps a count of its own.
class CBaseObject {
public:
    // The name is for diagnostics only and must outlive the object (a literal).
    explicit CBaseObject(LPCWSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // Objects of this module that are alive now.
    static LONG ObjectsActive();

    LPCWSTR Name() const { return m_pName; }

private:
    LPCWSTR m_pName;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // pUnk: the controlling (outer) object when aggregated, else null. phr is not changed;
    // it is accepted for the constructors that derive from this one.
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
    ~CUnknown() override;

    // IUnknown gives the object's non-delegating IUnknown; everything else E_NOINTERFACE.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG NonDelegatingAddRef() override;
    // Destroys the object when the count reaches 0.
    ULONG NonDelegatingRelease() override;

    // The IUnknown to which the object's interfaces delegate: the outer object, or the
    // object's own non-delegating IUnknown when it is not aggregated.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }
    // The non-delegating IUnknown as a COM interface pointer.
    LPUNKNOWN NonDelegatingUnknown() { return &m_Inner; }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // The object's own IUnknown identity: forwards to the NonDelegating methods.
    class CInnerUnknown final : public IUnknown {
    public:
        explicit CInnerUnknown(CUnknown* pObject) : m_pObject(pObject) {}
        virtual ~CInnerUnknown() = default;
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return m_pObject->NonDelegatingQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return m_pObject->NonDelegatingAddRef(); }
        ULONG Release() override { return m_pObject->NonDelegatingRelease(); }

    private:
        CUnknown* m_pObject;
    };

    CInnerUnknown m_Inner;
    LPUNKNOWN const m_pUnknown;
};

// Stores pUnk in *ppv with one reference added: the tail of every NonDelegatingQueryInterface.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of a class that derives from CUnknown and from COM interfaces: they
// delegate to the controlling object.
#define DECLARE_IUNKNOWN                                       \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { \
        return GetOwner()->QueryInterface(riid, ppv);          \
    }                                                          \
    ULONG AddRef() override { return GetOwner()->AddRef(); }   \
    ULONG Release() override { return GetOwner()->Release(); }
