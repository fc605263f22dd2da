#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "storage/disk_allocator.h"
#include "tests/support/scoped_temp_dir.h"

namespace {

// The descriptor this process holds on a deleted file in the directory, or -1.
int DeletedFileIn(const std::string& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.rfind(directory + "/", 0) == 0 &&
            target.find(" (deleted)") != std::string::npos) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// Queued media spills to the temporary file: nobody else may read it, and no name of it is left
// for anyone to open, whatever the umask.
TEST(StorageTempFile, IsTheOwnersAloneAndHasNoNameOnceOpen) {
    tarn::testing::ScopedTempDir tempDir;
    ASSERT_FALSE(tempDir.Path().empty());
    const mode_t previous = ::umask(0);
    CDiskAllocator disk;
    STORAGEITEM item;
    const HRESULT hr = disk.AllocExtent(&item, 4096);
    ::umask(previous);
    ASSERT_EQ(hr, S_OK);

    EXPECT_TRUE(tempDir.Files().empty());
    const int fd = DeletedFileIn(tempDir.Path());
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_nlink, 0u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(disk.FreeExtent(&item), S_OK);
}

}  // namespace
