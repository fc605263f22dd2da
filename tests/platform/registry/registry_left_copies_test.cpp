// What a writer killed between naming its new copy of the registry and renaming it leaves is
// removed by the next transaction, under the lock; nothing else beside the file is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/registry.h"
#include "platform/win32/registry_transaction.h"
#include "tests/platform/support/temp_registry.h"

namespace {

namespace fs = std::filesystem;

void Plant(const std::string& path) { std::ofstream(path) << "tarn-registry 1\n"; }

TEST(RegistryLeftCopies, TheNextTransactionRemovesTheKilledWritersCopiesAlone) {
    TempRegistry registry;
    const std::string file = registry.File();
    const std::string left = file + ".new-Ab12Cd";
    Plant(left);
    // Names a user may give files of their own, and a link, stay.
    const std::vector<std::string> kept = {file + ".backup", file + ".new-Ab12C",
                                           file + ".new-Ab12Cd7", file + ".new-Ab_2Cd",
                                           registry.Directory() + "/other.new-Ab12Cd"};
    for (const std::string& path : kept) Plant(path);
    const std::string link = file + ".new-LinkXy";
    fs::create_symlink(left + "-target", link);
    Plant(left + "-target");
    if (::geteuid() == 0) {
        Plant(file + ".new-Others");
        ASSERT_EQ(0, ::chown((file + ".new-Others").c_str(), 1, 1));
    }
    {
        tarn::win32::CRegistryTransaction transaction;
        ASSERT_EQ(ERROR_SUCCESS, transaction.Status());
        // Nothing changes: the copies go all the same.
    }
    EXPECT_FALSE(fs::exists(left));
    for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_symlink(link));
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::exists(file + ".new-Others"));
    }
}

// A change is written through a copy that has no name left once it is in place.
TEST(RegistryLeftCopies, AWrittenChangeLeavesOnlyTheFileAndItsLock) {
    TempRegistry registry;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{Test}", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(registry.Directory())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"registry", "registry.lock"}), names);
    EXPECT_NE(std::string::npos, registry.Contents().find("{Test}"));
}

}  // namespace
