/*
 * Checks that a named section stays private to the process that made it. The parent stores 1 in a
 * mapped section, a forked child tries to open the same name and store 2, and the parent then
 * looks at its own value and at /dev/shm. The section and view stay open throughout, so the name
 * is in use while the child tries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win32/file_mapping.h"
#include "tests/security/child_process.h"

namespace {

constexpr char kSectionName[] = "tarn-security-test-section";

// The trace writer keeps a pointer in a named section: no other process may reach one, not even
// a child that inherited the parent's handles.
TEST(NamedSection, NoOtherProcessSeesOrChangesIt) {
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, kSectionName);
    ASSERT_NE(section, nullptr);
    auto* pValue = static_cast<LONG*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(pValue, nullptr);
    *pValue = 1;

    // The child may fail to open the name or get a section of its own; both are accepted. The real
    // check is the parent's value afterwards.
    EXPECT_EQ(tarn::testing::RunInChild([] {
                  HANDLE inChild = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kSectionName);
                  if (inChild == nullptr) return true;
                  auto* pInChild =
                      static_cast<LONG*>(MapViewOfFile(inChild, FILE_MAP_ALL_ACCESS, 0, 0, 0));
                  if (pInChild != nullptr) *pInChild = 2;
                  return true;
              }),
              0);
    EXPECT_EQ(*pValue, 1);

    std::error_code error;
    // With the error argument, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        EXPECT_EQ(entry.path().filename().string().find(kSectionName), std::string::npos)
            << entry.path();
    }
    UnmapViewOfFile(pValue);
    CloseHandle(section);
}

}  // namespace
