/*
 * Creates and opens keys while the registry file or its .lock neighbour is a link, a FIFO, another
 * user's file or locked by another process, then checks the status and what is left on disk.
 * TempRegistry points the registry at a fresh path, where a test plants its object before the call
 * it checks. Calls that might block run in a forked child with a time limit, which inherits the
 * environment and so uses the same paths.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/win32/error_codes.h"
#include "platform/win32/registry.h"
#include "tests/platform/support/temp_registry.h"
#include "tests/security/child_process.h"

namespace {

// The registry names the modules COM loads: what is at its path must not redirect, hang or
// feed it.
class RegistryFileTest : public ::testing::Test {
protected:
    LSTATUS CreateKey(const char* name) {
        HKEY key = nullptr;
        const LSTATUS status = RegCreateKeyExA(HKEY_CLASSES_ROOT, name, 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) RegCloseKey(key);
        return status;
    }
    LSTATUS OpenKey(const char* name) {
        HKEY key = nullptr;
        const LSTATUS status = RegOpenKeyExA(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &key);
        if (status == ERROR_SUCCESS) RegCloseKey(key);
        return status;
    }
    // Gives 0 when stat fails, so a missing file cannot pass for one with mode 0600.
    static mode_t ModeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    TempRegistry m_Registry;
};

TEST_F(RegistryFileTest, FileAndLockAreTheUsersAloneWhateverTheUmask) {
    // A umask of 0 masks nothing, so the modes below come from the registry's own calls. It is
    // restored before the assertions, which may leave the test early.
    const mode_t previous = ::umask(0);
    const LSTATUS status = CreateKey("CLSID\\{Private}");
    ::umask(previous);
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(m_Registry.File()), 0600u);
    EXPECT_EQ(ModeOf(m_Registry.File() + ".lock"), 0600u);
}

TEST_F(RegistryFileTest, PlantedLinkAtTheLockIsNotFollowed) {
    const std::string target = m_Registry.Directory() + "/elsewhere";
    // The link dangles, so creating a file through it would make the target appear.
    std::filesystem::create_symlink(target, m_Registry.File() + ".lock");
    EXPECT_NE(CreateKey("CLSID\\{Linked}"), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(m_Registry.File()));
}

TEST_F(RegistryFileTest, FifoAtThePathIsRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(m_Registry.File().c_str(), 0600), 0);
    // Opening a FIFO to read can block while it has no writer; the child's time limit turns that
    // into -1.
    EXPECT_EQ(tarn::testing::RunInChild([this] { return OpenKey("CLSID") == ERROR_BADDB; }), 0);
}

TEST_F(RegistryFileTest, AnotherUsersFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    m_Registry.Write("tarn-registry 1\nkey \"CLSID\"\n");
    // Succeeds first, so the refusal below is due to the changed owner and not to the contents.
    ASSERT_EQ(OpenKey("CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(::chown(m_Registry.File().c_str(), 65534, 65534), 0);
    EXPECT_EQ(OpenKey("CLSID"), ERROR_BADDB);
    EXPECT_EQ(CreateKey("CLSID\\{Mine}"), ERROR_BADDB);
}

TEST_F(RegistryFileTest, AnotherUsersLockFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const std::string lock = m_Registry.File() + ".lock";
    // The mode is already 0600, which leaves the owner as the only thing to object to.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    EXPECT_EQ(CreateKey("CLSID\\{Mine}"), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(std::filesystem::exists(m_Registry.File()));
}

// A process that holds the lock and never lets go delays a change by a few seconds only.
TEST_F(RegistryFileTest, LockHeldByAnotherProcessFailsAfterABoundedWait) {
    // The holder writes a byte here once it has the lock, so the timed call cannot start too
    // early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string lock = m_Registry.File() + ".lock";
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // If the holder exits early, no write end is left open and read returns 0, so the test fails
    // instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    const auto start = std::chrono::steady_clock::now();
    const int outcome = tarn::testing::RunInChild(
        [this] { return CreateKey("CLSID\\{Waiting}") == ERROR_TIMEOUT; }, 30);
    // Taken before the holder is killed, so the lock was held for the whole time measured.
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(outcome, 0);
    // The lower bound shows that the call did wait and did not give up at once.
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_FALSE(std::filesystem::exists(m_Registry.File()));
}

}  // namespace
