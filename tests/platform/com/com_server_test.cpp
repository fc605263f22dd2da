/*
 * Tests how the COM runtime finds a server module through the registry, loads it, keeps it while
 * it is in use and unloads it afterwards. The fixture initialises COM and maps a named shared
 * counter, while its helpers write the InprocServer32 entry of a class and create test objects
 * from it. The tests then compare three things: the code a call returns, whether the module is in
 * the process, and what the counter says about unloading. The last test works without the fixture,
 * because it examines the initialisation count itself.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com_runtime.h"
#include "platform/dshow/filter_mapper.h"
#include "platform/win32/file_mapping.h"
#include "platform/win32/registry.h"
#include "tests/platform/support/temp_registry.h"
#include "tests/platform/support/test_module.h"

namespace {

// RTLD_NOLOAD yields a handle only for a library that is already in the process, so asking does
// not load it. The handle does count as a reference, and without the dlclose the module could no
// longer be unloaded.
bool IsLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

std::string ServerKey(REFCLSID clsid) {
    char guid[kGuidStringChars];
    tarn::com::GuidToString(clsid, guid);
    return std::string("CLSID\\") + guid + "\\InprocServer32";
}

// The ASSERT macros leave only this helper, not the test that called it. Registering a class again
// overwrites the path it had before.
void RegisterServer(REFCLSID clsid, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ServerKey(clsid).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The path is the key's default value, hence the null name, and the size includes the closing
    // zero.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class ComServerTest : public ::testing::Test {
protected:
    // The section is declared before the view and so is created first, as mapping the view needs
    // its handle.
    ComServerTest()
        : m_DetachSection(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             sizeof(LONG), kDetachCounterSection0)),
          m_pDetached(
              static_cast<LONG*>(MapViewOfFile(m_DetachSection, FILE_MAP_ALL_ACCESS, 0, 0, 0))) {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    // Unused modules are freed while COM is still initialised and before the counter is unmapped.
    ~ComServerTest() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
        UnmapViewOfFile(m_pDetached);
        CloseHandle(m_DetachSection);
    }

    // Returns null when creation fails. The code is checked with EXPECT, so the test goes on, and
    // a test that needs the object must check the pointer itself.
    ITestObject* Create(REFCLSID clsid, HRESULT expected = S_OK) {
        ITestObject* object = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                                   reinterpret_cast<void**>(&object)),
                  expected);
        return object;
    }

    TempRegistry m_Registry;
    HANDLE m_DetachSection;
    LONG* m_pDetached;
};

TEST_F(ComServerTest, RegisteredServerIsLoadedOnceAndUnloadedWhenUnused) {
    RegisterServer(CLSID_TestObject0, TEST_MODULE_0_PATH);
    ASSERT_FALSE(IsLoaded(TEST_MODULE_0_PATH));

    ITestObject* first = Create(CLSID_TestObject0);
    ASSERT_NE(first, nullptr);
    ITestObject* second = Create(CLSID_TestObject0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->ModuleIndex(), 0);
    EXPECT_EQ(first->ModuleInstance(), second->ModuleInstance());
    EXPECT_TRUE(IsLoaded(TEST_MODULE_0_PATH));

    // One of two objects is gone, so the module must survive the clean-up and the counter must
    // stay at 0. Only after the second release may the same call unload it and bring the counter
    // to 1.
    first->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(TEST_MODULE_0_PATH)) << "an object of the module is still alive";
    EXPECT_EQ(*m_pDetached, 0);

    second->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(TEST_MODULE_0_PATH));
    EXPECT_EQ(*m_pDetached, 1);

    // Used again, it is loaded again.
    ITestObject* third = Create(CLSID_TestObject0);
    ASSERT_NE(third, nullptr);
    third->Release();
}

TEST_F(ComServerTest, ServerLockKeepsTheModuleLoaded) {
    RegisterServer(CLSID_TestObject0, TEST_MODULE_0_PATH);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject0, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // With the factory released below, no object of the module is left, so the lock alone must
    // keep it loaded.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(TEST_MODULE_0_PATH));

    // The factory is fetched again only to take back the lock. Once both lock and factory are
    // gone, the clean-up can unload the module.
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject0, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(TEST_MODULE_0_PATH));
}

TEST_F(ComServerTest, FailuresCarryTheirCodes) {
    // Nothing is registered for this class yet. Each step below changes one thing about the entry
    // or the call and expects a different reason for the failure where the cause differs.
    EXPECT_EQ(Create(CLSID_TestObject1, REGDB_E_CLASSNOTREG), nullptr);

    // Module 0 does not serve CLSID_TestObject1.
    RegisterServer(CLSID_TestObject1, TEST_MODULE_0_PATH);
    EXPECT_EQ(Create(CLSID_TestObject1, CLASS_E_CLASSNOTAVAILABLE), nullptr);

    // A bare file name is refused as not found, and the module must not have been loaded by it
    // either.
    RegisterServer(CLSID_TestObject1, "libtarn_test_module_1.so");
    EXPECT_EQ(Create(CLSID_TestObject1, CO_E_DLLNOTFOUND), nullptr);
    EXPECT_FALSE(IsLoaded(TEST_MODULE_1_PATH));

    RegisterServer(CLSID_TestObject1, m_Registry.Directory() + "/missing.so");
    EXPECT_EQ(Create(CLSID_TestObject1, CO_E_DLLNOTFOUND), nullptr);

    RegisterServer(CLSID_TestObject1, TEST_MODULE_1_PATH);
    ITestObject* object = nullptr;
    // The class is registered correctly by now, but only as an in-process server, so asking for a
    // local server finds no registration.
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject1, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestObject,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    // Here the module serves the class, but the object does not offer the requested interface. The
    // pointer must still be null after both calls.
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject1, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // The quote after CLSID is never closed, so the registry text cannot be read. That must be
    // told apart from a class that is merely absent.
    m_Registry.Write("tarn-registry 1\nkey \"CLSID\n");
    EXPECT_EQ(Create(CLSID_TestObject1, REGDB_E_READREGDB), nullptr);
}

// No server is registered in this test, so the runtime itself must supply both mapper classes,
// through CoCreateInstance as well as through a class factory.
TEST_F(ComServerTest, RuntimeClassesNeedNoRegistration) {
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    IFilterMapper* older = nullptr;
    EXPECT_EQ(mapper->QueryInterface(IID_IFilterMapper, reinterpret_cast<void**>(&older)), S_OK);
    older->Release();
    mapper->Release();

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_FilterMapper, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFilterMapper, reinterpret_cast<void**>(&older)),
              S_OK);
    older->Release();
    // Any non-null outer object asks for aggregation; the factory is simply the one at hand.
    IUnknown* outer = factory;
    IUnknown* inner = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    factory->Release();
}

// The fixture would already have initialised COM on this thread, and the first call would then not
// return S_OK.
TEST(ComInitTest, InitialisationCountsPerThreadAndKeepsItsModel) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    // Two calls succeeded, S_OK and S_FALSE, so two calls undo them; the two refused ones do not
    // count. That the other model is accepted afterwards shows the count is back at zero.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}

}  // namespace
