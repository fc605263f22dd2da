/*
 * Reads file versions back through the Win32 version calls, from built modules, from a copy whose
 * version was rewritten, and from files that have no usable record. The tests read through one
 * helper that runs size, block and query in turn and turns a failure of any of them into "not
 * found". Files that get changed or cut are copies in a temporary directory, so the built modules
 * stay as they are.
 */
#include "platform/win32/version_record.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "tests/support/scoped_temp_dir.h"

namespace {

// found tells a file without a version from one whose version is 0.0.0.0.
struct Version {
    DWORD ms = 0;
    DWORD ls = 0;
    bool found = false;
};

Version ReadVersion(const std::string& path) {
    Version version;
    // Starts at 1 so that the check below proves the size call wrote a zero, also for files it
    // fails on.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return version;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return version;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length)) {
        return version;
    }
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    // info points into block, so the numbers are copied out before the vector is destroyed.
    version.ms = info->dwFileVersionMS;
    version.ls = info->dwFileVersionLS;
    version.found = true;
    return version;
}

class VersionFileTest : public ::testing::Test {
protected:
    // A keepBytes below the file's size cuts the copy short; the default keeps all of it. The
    // counter names the copies copy0.so, copy1.so and so on, so that one test can hold several.
    std::string CopyOf(const char* source, size_t keepBytes = SIZE_MAX) {
        const std::string target = m_Directory + "/copy" + std::to_string(m_Copies++) + ".so";
        std::ifstream in(source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (keepBytes < bytes.size()) bytes.resize(keepBytes);
        std::ofstream(target, std::ios::binary) << bytes;
        return target;
    }

    const tarn::testing::ScopedTempDir m_TempDir{tarn::testing::TmpDirUse::LeaveTmpDir};
    // Must follow m_TempDir, from which it is initialised.
    const std::string m_Directory = m_TempDir.Path();
    int m_Copies = 0;
};

TEST_F(VersionFileTest, ModulesCarryTheVersionTheBuildGaveThem) {
    const Version module = ReadVersion(TEST_MODULE_0_PATH);
    ASSERT_TRUE(module.found);
    // MAKELONG takes the low word first: MAKELONG(2, 1) is 0x00010002, so the two numbers together
    // read 1.2.3.4.
    EXPECT_EQ(module.ms, MAKELONG(2, 1));
    EXPECT_EQ(module.ls, MAKELONG(4, 3));

    const Version platform = ReadVersion(TARN_PLATFORM_PATH);
    ASSERT_TRUE(platform.found);
    EXPECT_EQ(platform.ms, MAKELONG(TARN_PROJECT_VERSION_MINOR, TARN_PROJECT_VERSION_MAJOR));
    EXPECT_EQ(platform.ls, MAKELONG(TARN_PROJECT_VERSION_TWEAK, TARN_PROJECT_VERSION_PATCH));

    // Widens byte by byte, which is right for an ASCII path only; the -1 leaves out the
    // terminator.
    std::wstring wide(TEST_MODULE_0_PATH, TEST_MODULE_0_PATH + sizeof(TEST_MODULE_0_PATH) - 1);
    EXPECT_EQ(GetFileVersionInfoSizeW(wide.c_str(), nullptr),
              GetFileVersionInfoSizeA(TEST_MODULE_0_PATH, nullptr));
}

TEST_F(VersionFileTest, PatchedCopyReportsItsNewVersion) {
    const std::string copy = CopyOf(TEST_MODULE_0_PATH);
    ASSERT_TRUE(tarn::win32::WriteFileVersion(copy.c_str(), MAKELONG(0, 1), MAKELONG(9, 0)));
    const Version patched = ReadVersion(copy);
    ASSERT_TRUE(patched.found);
    EXPECT_EQ(patched.ms, MAKELONG(0, 1));
    EXPECT_EQ(patched.ls, MAKELONG(9, 0));
    EXPECT_EQ(ReadVersion(TEST_MODULE_0_PATH).ms, MAKELONG(2, 1)) << "the original is untouched";
}

TEST_F(VersionFileTest, FilesWithoutARecordHaveNoVersion) {
    const std::string text = m_Directory + "/text.so";
    std::ofstream(text) << "not an ELF file";
    // Both cut copies still begin like a module but end early, so the reader must notice that what
    // the start refers to is not there.
    const std::string stripped = CopyOf(TEST_MODULE_0_PATH, 64);
    const std::string halved =
        CopyOf(TEST_MODULE_0_PATH, std::filesystem::file_size(TEST_MODULE_0_PATH) / 2);
    for (const std::string& path : {text, stripped, halved, m_Directory + "/missing.so"}) {
        EXPECT_FALSE(ReadVersion(path).found) << path;
    }
    // Clears the code left by the loop above, so that the one checked comes from this call.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeA(text.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_FALSE(tarn::win32::WriteFileVersion(text.c_str(), 1, 1));

    BYTE block[256] = {};
    void* info = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueA(block, "\\", &info, &length)) << "not a version block";
}

}  // namespace
