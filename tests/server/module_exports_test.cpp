/*
 * Inspects the built server module as a file: its exported symbols, read by running nm, and its
 * version record, read through the Win32 version calls. Both tests take the path from
 * BuiltModulePath, and neither creates an object from the module.
 */
#include <stdio.h>

#include <set>
#include <string>

#include "server_module.h"

namespace {

// The names of the dynamic symbols the file defines.
std::set<std::string> DefinedDynamicSymbols(const std::string& path, bool* pbRan) {
    std::set<std::string> names;
    // The quotes keep a path with spaces as one argument.
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    *pbRan = pipe != nullptr;
    if (pipe == nullptr) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The name is the last column, so a line such as "0000000000001139 T DllCanUnloadNow"
        // gives DllCanUnloadNow.
        const size_t space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    *pbRan = pclose(pipe) == 0;
    return names;
}

TEST(ModuleExportsTest, ExactlyTheFourEntryPoints) {
    bool bRan = false;
    const std::set<std::string> names =
        DefinedDynamicSymbols(server_test::BuiltModulePath(), &bRan);
    // Without this, a failed nm would look like a module with wrong exports.
    ASSERT_TRUE(bRan);
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                            "DllRegisterServer", "DllUnregisterServer"}));
}

TEST(ModuleExportsTest, VersionRecordCarriesTheProjectVersion) {
    const std::string path = server_test::BuiltModulePath();
    DWORD dwHandle = 0;
    const DWORD cbInfo = GetFileVersionInfoSizeA(path.c_str(), &dwHandle);
    ASSERT_GT(cbInfo, 0u);
    std::string block(cbInfo, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), dwHandle, cbInfo, block.data()));
    LPVOID pValue = nullptr;
    UINT cbValue = 0;
    // The path "\\" selects the fixed part of the record. pValue points into block, which must
    // stay alive and unchanged while it is read.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &pValue, &cbValue));
    const auto* pInfo = static_cast<const VS_FIXEDFILEINFO*>(pValue);
    EXPECT_EQ(pInfo->dwFileVersionMS,
              static_cast<DWORD>(MAKELONG(TARN_PROJECT_VERSION_MINOR, TARN_PROJECT_VERSION_MAJOR)));
    EXPECT_EQ(pInfo->dwFileVersionLS,
              static_cast<DWORD>(MAKELONG(TARN_PROJECT_VERSION_TWEAK, TARN_PROJECT_VERSION_PATCH)));
    EXPECT_EQ(pInfo->dwFileType, VFT_DLL);
}

}  // namespace
