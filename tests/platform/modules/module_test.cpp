/*
 * Loads real shared objects through the Win32 module calls and checks handles, paths, symbol
 * lookup and unloading, then checks that sections are shared by name within the process. The
 * module tests compare the results with what the system's own loader and /proc report, and a
 * section shared with the test module counts its detaches. Load counts and section lifetimes carry
 * from one step to the next, so the order of calls inside a test is part of what it checks.
 */
#include "platform/win32/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/win32/file_mapping.h"
#include "platform/win32/last_error.h"
#include "tests/platform/support/test_module.h"

namespace {

// RTLD_NOLOAD gives a handle only for an object that is already resident. That handle still counts
// as a reference, so it is closed at once; otherwise the probe itself would keep the module
// loaded.
bool IsLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// Counts the module's DLL_PROCESS_DETACH calls for as long as the test holds it.
class DetachCounter {
public:
    // INVALID_HANDLE_VALUE asks for a section with no file behind it, and a length of 0 maps all
    // of it. A new section starts zeroed, so the count starts at 0.
    explicit DetachCounter(const char* name)
        : m_Section(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(LONG), name)),
          m_pCount(static_cast<LONG*>(MapViewOfFile(m_Section, FILE_MAP_ALL_ACCESS, 0, 0, 0))) {}
    ~DetachCounter() {
        UnmapViewOfFile(m_pCount);
        CloseHandle(m_Section);
    }
    LONG Count() const { return *m_pCount; }

private:
    // Stays ahead of m_pCount: members are initialised in declaration order, and the view is
    // mapped from this handle.
    HANDLE m_Section;
    LONG* m_pCount;
};

TEST(ModuleTest, LoadedModuleKnowsItsOwnHandleAndPath) {
    // Made before the load and kept past the last FreeLibrary, so the count can still be read once
    // the module is gone.
    DetachCounter detached(kDetachCounterSection0);
    ASSERT_FALSE(IsLoaded(TEST_MODULE_0_PATH));
    HMODULE module = LoadLibraryA(TEST_MODULE_0_PATH);
    ASSERT_NE(module, nullptr);
    // The second load gives the same handle and adds a reference, which the two FreeLibrary calls
    // below give back.
    EXPECT_EQ(LoadLibraryA(TEST_MODULE_0_PATH), module);

    auto instance =
        reinterpret_cast<TestModuleInstanceFunction>(GetProcAddress(module, "TestModuleInstance"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance(), module);

    char path[PATH_MAX] = {};
    EXPECT_EQ(GetModuleFileNameA(module, path, sizeof path),
              std::string(TEST_MODULE_0_PATH).size());
    EXPECT_STREQ(path, TEST_MODULE_0_PATH);
    wchar_t widePath[PATH_MAX] = {};
    EXPECT_GT(GetModuleFileNameW(module, widePath, PATH_MAX), 0u);
    char small[8] = {};
    // A buffer of 8 takes 7 characters and the terminator; the result is then the buffer size, not
    // the path's length.
    EXPECT_EQ(GetModuleFileNameA(module, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small[7], '\0');

    // Symbols of the module's dependencies are not the module's own.
    EXPECT_EQ(GetProcAddress(module, "CreateFileMappingA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // The load count goes from 2 to 1 to 0: the module stays resident without a detach after the
    // first call, goes with exactly one detach after the second, and the third finds no module to
    // free.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(IsLoaded(TEST_MODULE_0_PATH));
    EXPECT_EQ(detached.Count(), 0);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(IsLoaded(TEST_MODULE_0_PATH));
    EXPECT_EQ(detached.Count(), 1);
    EXPECT_FALSE(FreeLibrary(module));
}

TEST(ModuleTest, NullModuleIsTheExecutable) {
    char expected[PATH_MAX] = {};
    // readlink adds no terminator, so the last byte of the zeroed buffer is held back for it.
    ASSERT_GT(readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
    char path[PATH_MAX] = {};
    EXPECT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    EXPECT_STREQ(path, expected);
    char same[PATH_MAX] = {};
    GetModuleFileNameA(GetModuleHandleA(nullptr), same, sizeof same);
    EXPECT_STREQ(same, expected);
}

TEST(ModuleTest, PathsThatDependOnTheCurrentDirectoryAreRefused) {
    EXPECT_EQ(LoadLibraryA("./libtarn_test_module_0.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(LoadLibraryA("sub/libtarn_test_module_0.so"), nullptr);
    EXPECT_EQ(LoadLibraryA("/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(NamedSectionTest, ModulesOfOneProcessShareASectionByName) {
    HMODULE first = LoadLibraryA(TEST_MODULE_0_PATH);
    HMODULE second = LoadLibraryA(TEST_MODULE_1_PATH);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto addFirst = reinterpret_cast<TestModuleSectionAddFunction>(
        GetProcAddress(first, "TestModuleSectionAdd"));
    auto addSecond = reinterpret_cast<TestModuleSectionAddFunction>(
        GetProcAddress(second, "TestModuleSectionAdd"));
    ASSERT_NE(addFirst, nullptr);
    ASSERT_NE(addSecond, nullptr);

    // The test holds the section open; each module opens it by name on its own.
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, "shared-counter");
    ASSERT_NE(section, nullptr);
    // Tells a new section from an existing one, for which the call would succeed with
    // ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // 0 + 5 is 5, and the other module's 2 makes 7, which holds only if both see the same memory.
    EXPECT_EQ(addFirst("shared-counter", 5), 5);
    EXPECT_EQ(addSecond("shared-counter", 2), 7);
    auto* value = static_cast<LONG*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(addFirst("Shared-Counter", 1), 1) << "names are case-sensitive";

    HANDLE again = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "shared-counter");
    ASSERT_NE(again, nullptr);
    CloseHandle(again);
    CloseHandle(section);
    // The view keeps the section (and its name) alive.
    EXPECT_EQ(addSecond("shared-counter", 1), 8);
    EXPECT_TRUE(UnmapViewOfFile(value));
    // The first unmap dropped the last use of the section, so its name is gone too and the next
    // add starts from 0.
    EXPECT_FALSE(UnmapViewOfFile(value));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "shared-counter"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(addFirst("shared-counter", 1), 1) << "a new section starts zeroed";

    FreeLibrary(first);
    FreeLibrary(second);
}

TEST(NamedSectionTest, RequestsOutsideTheSectionFail) {
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr);
    ASSERT_NE(section, nullptr);
    // Of 16 bytes, offset 16 leaves nothing to map, 8 + 9 ends at 17, and a high offset word of 1
    // means 4 GiB. The view after these, 8 + 8, ends exactly at 16 and fits.
    EXPECT_EQ(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 16, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 8, 9), nullptr);
    EXPECT_EQ(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 1, 0, 1), nullptr);
    void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 8, 8);
    ASSERT_NE(view, nullptr);
    UnmapViewOfFile(view);
    CloseHandle(section);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "zero"),
              nullptr);
    EXPECT_EQ(CreateFileMappingA(nullptr, nullptr, PAGE_READWRITE, 0, 8, "file"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
