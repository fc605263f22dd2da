/*
 * Checks the COM object base class and the class factory built on it: identity, reference counts,
 * aggregation and cleanup after failure. Part is a small object that can stand alone or live
 * inside Whole, which passes requests for IPersist on to it. The factory tests create Part through
 * templates that succeed, fail or return nothing. Many checks compare the global count of live
 * objects with its value at the start of the test, so a leaked object shows up as a difference.
 */
#include <gtest/gtest.h>

#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/sample_interfaces.h"
#include "platform/dshow/strmbase/factory_template.h"
#include "platform/dshow/strmbase/unknown_base.h"

namespace {

constexpr CLSID CLSID_Part = {0x1C2D3E4F, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0, 1, 2, 3, 4, 5}};

// An object with one interface of its own, aggregatable.
class Part final : public CUnknown, public IPersist {
public:
    Part(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(L"Part", pUnk, phr) {}
    // The public IUnknown methods forward to the owner, which is the outer object when aggregated
    // and the object itself otherwise. The NonDelegating methods act on this object.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetClassID(CLSID* pClsID) override {
        *pClsID = CLSID_Part;
        return S_OK;
    }
};

// An object that offers IPersist through an aggregated Part.
class Whole final : public CUnknown {
public:
    Whole() : CUnknown(L"Whole", nullptr) {
        HRESULT hr = S_OK;
        // Passing the owner makes Part's IPersist count and query through Whole.
        m_pPart = new Part(GetOwner(), &hr);
        m_pInner = m_pPart->NonDelegatingUnknown();
        // This reference is on Part's own count and keeps it alive until the destructor of Whole
        // releases it.
        m_pInner->AddRef();
    }
    ~Whole() override { m_pInner->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Must go through Part's non-delegating IUnknown. Its delegating one would send the query
        // back here and recurse without end. The reference on the returned IPersist is counted on
        // Whole.
        if (riid == IID_IPersist) return m_pInner->QueryInterface(riid, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    Part* m_pPart = nullptr;
    IUnknown* m_pInner = nullptr;
};

// The reference is given back before returning, so the result is fit for comparing addresses, and
// the caller must hold a reference of its own.
IUnknown* IdentityOf(IUnknown* pUnk) {
    IUnknown* pIdentity = nullptr;
    EXPECT_EQ(S_OK, pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
    pIdentity->Release();
    return pIdentity;
}

TEST(CUnknown, QueryInterfaceKeepsIdentityAndRefusesOtherInterfaces) {
    auto* pPart = new Part(nullptr, nullptr);
    IUnknown* pUnk = pPart->NonDelegatingUnknown();
    pUnk->AddRef();

    IPersist* pPersist = nullptr;
    ASSERT_EQ(S_OK, pUnk->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&pPersist)));
    EXPECT_EQ(IdentityOf(pUnk), IdentityOf(pPersist));
    EXPECT_EQ(pUnk, IdentityOf(pPersist));

    // Starts as a non-null value so that the check below proves a failed query clears the pointer.
    void* pOther = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, pPersist->QueryInterface(IID_IMediaSample, &pOther));
    EXPECT_EQ(nullptr, pOther);
    EXPECT_EQ(E_POINTER, pUnk->QueryInterface(IID_IPersist, nullptr));

    // The count was 1 from AddRef and 2 after the query, and IdentityOf left it unchanged. This
    // release leaves 1 and the next destroys the object.
    EXPECT_EQ(1u, pPersist->Release());
    EXPECT_EQ(0u, pUnk->Release());
}

TEST(CUnknown, AggregatedObjectDelegatesToItsOuterObject) {
    const LONG before = CBaseObject::ObjectsActive();
    auto* pWhole = new Whole();
    IUnknown* pOuter = pWhole->NonDelegatingUnknown();
    pOuter->AddRef();
    // Two objects are new: Whole and the Part it created.
    EXPECT_EQ(before + 2, CBaseObject::ObjectsActive());

    IPersist* pPersist = nullptr;
    ASSERT_EQ(S_OK, pOuter->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&pPersist)));
    CLSID clsid{};
    EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
    EXPECT_EQ(CLSID_Part, clsid);

    // The inner interface answers for the outer object: same identity, same count.
    EXPECT_EQ(pOuter, IdentityOf(pPersist));
    // One reference from pOuter and one from the query make 2, so adding one through the inner
    // interface gives 3 on the shared count.
    EXPECT_EQ(3u, pPersist->AddRef());
    EXPECT_EQ(2u, pPersist->Release());
    // The inner object's own IUnknown stays its own.
    EXPECT_NE(pOuter, pWhole->m_pInner);
    EXPECT_EQ(pWhole->m_pInner, IdentityOf(pWhole->m_pInner));

    pPersist->Release();
    // The last release destroys Whole, whose destructor releases Part, so both objects leave the
    // live count.
    EXPECT_EQ(0u, pOuter->Release());
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

// Creation functions for the factory tests.
CUnknown* CreatePart(LPUNKNOWN pUnk, HRESULT* phr) { return new Part(pUnk, phr); }
// Returns an object together with a failure code, so the factory has to delete the object itself.
// The code survives because Part's constructor does not reset it.
CUnknown* CreateFailingPart(LPUNKNOWN pUnk, HRESULT* phr) {
    *phr = E_ABORT;
    return new Part(pUnk, phr);
}
// Sets no error code, so the factory must turn the null result into E_OUTOFMEMORY.
CUnknown* CreateNothing(LPUNKNOWN, HRESULT*) { return nullptr; }

const CFactoryTemplate kPartTemplate{L"Part", &CLSID_Part, &CreatePart, nullptr, nullptr};
const CFactoryTemplate kFailingTemplate{L"Part", &CLSID_Part, &CreateFailingPart, nullptr, nullptr};
const CFactoryTemplate kEmptyTemplate{L"Part", &CLSID_Part, &CreateNothing, nullptr, nullptr};

struct CreateCase {
    const CFactoryTemplate* pTemplate;
    bool aggregated;
    const IID* piid;
    HRESULT expected;
};

TEST(CClassFactory, CreateInstanceLeavesNoObjectBehindWhenItFails) {
    const LONG before = CBaseObject::ObjectsActive();
    IUnknown* pOuter = reinterpret_cast<IUnknown*>(0x10);  // never called on these paths
    // The third row asks for IPersist while aggregating. COM allows an outer object to ask for
    // IUnknown only, so the factory refuses.
    const CreateCase cases[] = {
        {&kPartTemplate, false, &IID_IPersist, S_OK},
        {&kPartTemplate, false, &IID_IMediaSample, E_NOINTERFACE},
        {&kPartTemplate, true, &IID_IPersist, E_NOINTERFACE},
        {&kFailingTemplate, false, &IID_IPersist, E_ABORT},
        {&kEmptyTemplate, false, &IID_IPersist, E_OUTOFMEMORY},
    };
    for (const CreateCase& c : cases) {
        auto* pFactory = new CClassFactory(c.pTemplate);
        pFactory->AddRef();
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected,
                  pFactory->CreateInstance(c.aggregated ? pOuter : nullptr, *c.piid, &pv));
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(nullptr, pv);
            // The factory itself and the new Part are the two live objects. Once both are
            // released, the count must be back at its start.
            EXPECT_EQ(before + 2, CBaseObject::ObjectsActive());
            static_cast<IPersist*>(pv)->Release();
        } else {
            EXPECT_EQ(nullptr, pv);
        }
        EXPECT_EQ(0u, pFactory->Release());
        EXPECT_EQ(before, CBaseObject::ObjectsActive());
    }
}

TEST(CClassFactory, ServerLockAndLiveObjectsKeepTheModuleLoaded) {
    // Needs a clean start: an object or server lock left over from an earlier test would fail
    // here.
    ASSERT_TRUE(ModuleCanUnload());
    auto* pFactory = new CClassFactory(&kPartTemplate);
    pFactory->AddRef();
    EXPECT_FALSE(ModuleCanUnload());

    IClassFactory* pQueried = nullptr;
    EXPECT_EQ(S_OK,
              pFactory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&pQueried)));
    EXPECT_EQ(static_cast<IClassFactory*>(pFactory), pQueried);
    pQueried->Release();

    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    pFactory->Release();
    // The factory is gone by now, so it is the server lock alone that keeps the module loaded.
    EXPECT_FALSE(ModuleCanUnload());
    EXPECT_TRUE(CClassFactory::IsLocked());

    auto* pOther = new CClassFactory(&kPartTemplate);
    pOther->AddRef();
    // A different factory undoes the lock, which shows that the lock count belongs to the class
    // and not to one instance.
    EXPECT_EQ(S_OK, pOther->LockServer(FALSE));
    pOther->Release();
    EXPECT_TRUE(ModuleCanUnload());
}

}  // namespace
