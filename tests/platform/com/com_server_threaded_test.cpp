/*
 * Registers a test module as the in-process server of one class, then has four threads create, use
 * and release its object 25 times each while asking for unused libraries to be unloaded. Each
 * round asks twice, once with the object alive and once after its release, so unloads race with
 * creations on other threads. The workers share only an atomic failure counter, read after the
 * joins, and the test ends by checking that the module is gone.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/win32/registry.h"
#include "tests/platform/support/temp_registry.h"
#include "tests/platform/support/test_module.h"

namespace {

TEST(ComServerThreadedTest, CreatingAndUnloadingFromManyThreadsNeverLosesAModule) {
    TempRegistry registry;
    char guid[kGuidStringChars];
    tarn::com::GuidToString(CLSID_TestObject0, guid);
    const std::string keyName = std::string("CLSID\\") + guid + "\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string path = TEST_MODULE_0_PATH;
    // A null value name writes the key's default value, and the size counts the terminating zero,
    // as REG_SZ requires.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 25; ++i) {
                ITestObject* object = nullptr;
                if (FAILED(CoCreateInstance(CLSID_TestObject0, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_ITestObject, reinterpret_cast<void**>(&object))) ||
                    object->ModuleIndex() != 0) {
                    ++failures;
                    return;
                }
                // Another thread may ask the module to unload while this object lives.
                CoFreeUnusedLibraries();
                if (object->ModuleIndex() != 0) ++failures;
                object->Release();
                CoFreeUnusedLibraries();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    CoFreeUnusedLibraries();
    // RTLD_NOLOAD loads nothing: it gives a handle only if the module is still in the process, so
    // null means it was unloaded. A non-null handle adds a reference, hence the dlclose.
    void* handle = dlopen(TEST_MODULE_0_PATH, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr);
    if (handle != nullptr) dlclose(handle);
}

}  // namespace
