/*
 * Registers module paths that must be refused as the server of a test class, then checks that
 * neither COM activation nor LoadLibraryA loads them. Each test works with a TempRegistry, and
 * RegisterServer overwrites the same key for each path in turn. Paths that could block the loader
 * are tried in a child process, so a hang becomes a failed check.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/com/com_runtime.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "tests/platform/support/temp_registry.h"
#include "tests/platform/support/test_module.h"
#include "tests/security/child_process.h"

namespace {

bool IsLoaded(const char* path) {
    // RTLD_NOLOAD gives a handle only if the module is already in the process, so asking does not
    // load it. A handle found this way adds a reference, which dlclose gives back.
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

void RegisterServer(REFCLSID clsid, const std::string& path) {
    char guid[kGuidStringChars];
    tarn::com::GuidToString(clsid, guid);
    const std::string name = std::string("CLSID\\") + guid + "\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The null value name selects the key's default value. The size counts the terminating null,
    // as REG_SZ data requires.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Whatever directory the application runs in, a registered path that is not absolute never
// loads the module found there.
TEST(ModuleLoading, RelativeServerPathsAreNotResolvedThroughTheCurrentDirectory) {
    TempRegistry registry;
    const std::filesystem::path module(TEST_MODULE_1_PATH);
    const std::filesystem::path previous = std::filesystem::current_path();
    // From the module's own directory all three spellings name a real, loadable file, so a refusal
    // cannot come from a missing file. For /b/mods/t.so they are ./t.so, t.so and ../mods/t.so.
    std::filesystem::current_path(module.parent_path());
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const std::string parent = module.parent_path().filename().string();
    for (const std::string& path : {"./" + module.filename().string(), module.filename().string(),
                                    "../" + parent + "/" + module.filename().string()}) {
        SCOPED_TRACE(path);
        RegisterServer(CLSID_TestObject1, path);
        void* pObject = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestObject1, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   &pObject),
                  CO_E_DLLNOTFOUND);
        EXPECT_EQ(pObject, nullptr);
        // This proves something only while nothing else in the process has loaded the module.
        EXPECT_FALSE(IsLoaded(TEST_MODULE_1_PATH));
        // Clears the code so that one left by the activation above cannot satisfy the check below.
        SetLastError(ERROR_SUCCESS);
        if (path.find('/') != std::string::npos) {
            EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        }
    }
    CoUninitialize();
    // The current directory belongs to the whole process, so later tests would inherit the change.
    std::filesystem::current_path(previous);
}

// dlopen of a FIFO waits for a writer for ever, and a device is no module: only a regular file
// is loaded.
TEST(ModuleLoading, ServerPathThatIsNoRegularFileIsRefusedWithoutBlocking) {
    TempRegistry registry;
    const std::string fifo = registry.Directory() + "/planted.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A pipe, a character device and a directory: three kinds of path that exist but are no
    // regular file.
    for (const std::string& planted : {fifo, std::string("/dev/null"), registry.Directory()}) {
        SCOPED_TRACE(planted);
        RegisterServer(CLSID_TestObject1, planted);
        // Zero means both calls refused the path with the expected code. A loader stuck on the
        // FIFO is ended by the child's alarm and gives -1.
        EXPECT_EQ(tarn::testing::RunInChild([&] {
                      SetLastError(ERROR_SUCCESS);
                      const bool refused = LoadLibraryA(planted.c_str()) == nullptr &&
                                           GetLastError() == ERROR_BAD_EXE_FORMAT;
                      void* pObject = nullptr;
                      return refused && CoCreateInstance(CLSID_TestObject1, nullptr,
                                                         CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                         &pObject) ==
                                            HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
                  }),
                  0);
    }
}

}  // namespace
