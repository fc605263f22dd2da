/*
 * Exercises the class factory through the entry points of the loaded server module: which class
 * objects it gives out, what the factory creates alone or under a controlling object, and when the
 * module says it may be unloaded. The fixture loads the module anew for each test and expects
 * CanUnloadNow to give S_OK before and after the body. The smart pointers local to a test are
 * released before TearDown runs, so a reference or server lock that is still counted there fails
 * the test.
 */
#include "platform/com/class_factory.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dshow/dshow.h"
#include "server_module.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/platform/support/temp_registry.h"

namespace {

using server_test::kMuxClsid;

// {00000003-0000-0000-C000-000000000046}
constexpr IID kIID_IMarshal = {
    0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Differs from kMuxClsid in the last byte only (0x15 against 0x14), so a lookup that compares less
// than the whole CLSID would accept it.
constexpr CLSID kOtherClsid = {
    0xA3ADE547, 0xB67E, 0x4B97, {0xB8, 0x04, 0x32, 0xC7, 0xBE, 0xA8, 0x58, 0x15}};

// A controlling object that only counts its references and answers IUnknown itself.
class COuter final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Refusing everything but IUnknown lets the aggregation test tell who answered a query: a
        // refused IBaseFilter shows that the call reached this object.
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_cRef; }
    // Reaching zero deletes nothing, because the tests keep these objects on the stack.
    ULONG Release() override { return --m_cRef; }
    LONG References() const { return m_cRef; }

private:
    // Starts with the test's own reference, so a count of 1 means that nobody else holds the
    // object.
    std::atomic<LONG> m_cRef{1};
};

class ClassFactoryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Server.Loaded());
        ASSERT_EQ(S_OK, m_Server.CanUnloadNow());
    }
    void TearDown() override { EXPECT_EQ(S_OK, m_Server.CanUnloadNow()); }

    // A failed call is only recorded here and the result is then empty, so tests that keep the
    // factory assert that it is set before they use it.
    TComPtr<IClassFactory> Factory() {
        TComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, m_Server.GetClassObject(kMuxClsid, IID_IClassFactory, factory.OutVoid()));
        return factory;
    }

    // Declared before m_Server, so it is set up before the module is loaded and is destroyed only
    // after the module has been released.
    TempRegistry m_Registry;
    server_test::CLoadedServer m_Server{server_test::BuiltModulePath()};
};

TEST_F(ClassFactoryTest, ClassObjectForTheFilterClassOnly) {
    struct Case {
        const char* name;
        const CLSID& clsid;
        const IID& iid;
        HRESULT hr;
    };
    // The last row is wrong in both class and interface and expects E_NOINTERFACE, not
    // CLASS_E_CLASSNOTAVAILABLE: the refusal of the interface comes first.
    const Case cases[] = {
        {"factory", kMuxClsid, IID_IClassFactory, S_OK},
        {"unknown", kMuxClsid, IID_IUnknown, S_OK},
        {"marshal", kMuxClsid, kIID_IMarshal, E_NOINTERFACE},
        {"filter interface", kMuxClsid, IID_IBaseFilter, E_NOINTERFACE},
        {"other class", kOtherClsid, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other class and interface", kOtherClsid, kIID_IMarshal, E_NOINTERFACE},
    };
    COuter sentinel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a valid non-null pointer, so finding nullptr after a failure proves that the
        // call cleared it.
        IUnknown* pObject = &sentinel;
        EXPECT_EQ(c.hr,
                  m_Server.GetClassObject(c.clsid, c.iid, reinterpret_cast<void**>(&pObject)));
        if (FAILED(c.hr)) {
            EXPECT_EQ(nullptr, pObject);
            continue;
        }
        ASSERT_NE(nullptr, pObject);
        TComPtr<IClassFactory> factory;
        // Whichever interface was asked for, the object behind it has to be a class factory.
        EXPECT_EQ(S_OK, pObject->QueryInterface(IID_IClassFactory, factory.OutVoid()));
        EXPECT_EQ(S_FALSE, m_Server.CanUnloadNow());
        pObject->Release();
    }
}

TEST_F(ClassFactoryTest, FactoryAnswersOnlyItsOwnInterfaces) {
    TComPtr<IClassFactory> factory = Factory();
    ASSERT_TRUE(factory);
    TComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, unknown.OutVoid()));
    // COM identity: asking one object for IUnknown gives the same pointer each time, here the
    // factory's own address.
    EXPECT_EQ(static_cast<IUnknown*>(factory.Get()), unknown.Get());
    IUnknown* pMarshal = unknown.Get();
    EXPECT_EQ(E_NOINTERFACE,
              factory->QueryInterface(kIID_IMarshal, reinterpret_cast<void**>(&pMarshal)));
    EXPECT_EQ(nullptr, pMarshal);
    EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr));
}

TEST_F(ClassFactoryTest, CreatesTheFilter) {
    TComPtr<IBaseFilter> filter;
    // The temporary factory is released at the end of this statement, so the S_FALSE at the end of
    // the test is due to the filter alone.
    ASSERT_EQ(S_OK, Factory()->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid()));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(kMuxClsid, clsid);
    FILTER_INFO info = {};
    EXPECT_EQ(S_OK, filter->QueryFilterInfo(&info));
    // The filter has not joined a graph, so there is no graph reference to release either.
    EXPECT_EQ(nullptr, info.pGraph);
    EXPECT_EQ(S_FALSE, m_Server.CanUnloadNow());
}

TEST_F(ClassFactoryTest, AggregationGivesOnlyTheInnerUnknown) {
    TComPtr<IClassFactory> factory = Factory();
    ASSERT_TRUE(factory);
    COuter outer;

    IUnknown* pFilter = &outer;
    // An aggregated object may only be requested as IUnknown, since the outer object needs the
    // inner unknown to control its lifetime.
    EXPECT_EQ(E_NOINTERFACE,
              factory->CreateInstance(&outer, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)));
    EXPECT_EQ(nullptr, pFilter);

    TComPtr<IUnknown> inner;
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, inner.OutVoid()));
    factory.Reset();
    // The inner object holds no counted reference on its outer. If it did, the two would keep each
    // other alive.
    EXPECT_EQ(1, outer.References());

    // The inner unknown answers for the filter; the filter's interfaces answer for the outer.
    TComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IBaseFilter, filter.OutVoid()));
    // The filter interface counts its references on the outer object, so handing it out raises the
    // count from 1 to 2.
    EXPECT_EQ(2, outer.References());
    TComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IUnknown, identity.OutVoid()));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
    TComPtr<IBaseFilter> viaOuter;
    // The filter passes the query to the outer object, which knows only IUnknown, so even the
    // interface being called is refused.
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IBaseFilter, viaOuter.OutVoid()));
    identity.Reset();
    filter.Reset();
    // The identity pointer had raised the count to 3. Both references were taken on the outer
    // object, and releasing them brings it back to 1.
    EXPECT_EQ(1, outer.References());

    EXPECT_EQ(S_FALSE, m_Server.CanUnloadNow());
    inner.Reset();
}

TEST_F(ClassFactoryTest, FailedCreationLeavesNoObject) {
    TComPtr<IClassFactory> factory = Factory();
    ASSERT_TRUE(factory);
    // Neither interface belongs to a filter. IClassFactory is one that the factory itself
    // supports, so it must not answer in place of the object it creates.
    for (const IID* pIid : {&kIID_IMarshal, &IID_IClassFactory}) {
        IUnknown* pObject = factory.Get();
        EXPECT_EQ(E_NOINTERFACE,
                  factory->CreateInstance(nullptr, *pIid, reinterpret_cast<void**>(&pObject)));
        EXPECT_EQ(nullptr, pObject);
    }
    factory.Reset();
    // The factory was the last object: the filters the failed queries made are gone too.
    EXPECT_EQ(S_OK, m_Server.CanUnloadNow());
}

// Locks are counted for the module and not for the factory that took them. Two locks are taken
// through one factory and given back one at a time through two later ones: after the first unlock
// one lock remains and gives S_FALSE, after the second none remains and the module may go.
TEST_F(ClassFactoryTest, CanUnloadFollowsServerLocks) {
    TComPtr<IClassFactory> factory = Factory();
    ASSERT_TRUE(factory);
    IClassFactory* pFactory = factory.Get();
    factory.Reset();
    EXPECT_EQ(S_OK, m_Server.CanUnloadNow());

    ASSERT_EQ(S_OK, m_Server.GetClassObject(kMuxClsid, IID_IClassFactory,
                                            reinterpret_cast<void**>(&pFactory)));
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    // With the factory released, only the two locks can hold the module.
    pFactory->Release();
    EXPECT_EQ(S_FALSE, m_Server.CanUnloadNow());

    ASSERT_EQ(S_OK, m_Server.GetClassObject(kMuxClsid, IID_IClassFactory,
                                            reinterpret_cast<void**>(&pFactory)));
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    pFactory->Release();
    EXPECT_EQ(S_FALSE, m_Server.CanUnloadNow());

    ASSERT_EQ(S_OK, m_Server.GetClassObject(kMuxClsid, IID_IClassFactory,
                                            reinterpret_cast<void**>(&pFactory)));
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    pFactory->Release();
    EXPECT_EQ(S_OK, m_Server.CanUnloadNow());
}

TEST_F(ClassFactoryTest, CanUnloadFollowsLiveFiltersAndPins) {
    TComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, Factory()->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid()));
    EXPECT_EQ(S_FALSE, m_Server.CanUnloadNow());

    TComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(pins.Out()));
    TComPtr<IPin> pin;
    ULONG cFetched = 0;
    ASSERT_EQ(S_OK, pins->Next(1, pin.Out(), &cFetched));
    ASSERT_EQ(1u, cFetched);

    // Once the enumerator and the filter pointer are given up, the pin is the only reference the
    // test still holds.
    pins.Reset();
    filter.Reset();
    // The pin's reference keeps its filter alive.
    EXPECT_EQ(S_FALSE, m_Server.CanUnloadNow());
    pin.Reset();
    EXPECT_EQ(S_OK, m_Server.CanUnloadNow());
}

}  // namespace
