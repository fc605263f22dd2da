// tarnmux killed in the middle of a run (SIGKILL, SIGINT, SIGTERM), and runs whose output meets
// a file-size limit or a full file system: no file under the output's name and no temporary
// file beside it; a run that could not write ends with exit status 1, one that SIGINT or
// SIGTERM stopped with 128 + the signal and a message saying what became of the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/tarnmux/tarnmux_child.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnmux_faults;

// Whether the child has written into a file of directory yet, named or not (an unnamed one
// shows in /proc as "<directory>/#<inode> (deleted)").
bool WritesInto(pid_t pid, const std::string& directory) {
    std::error_code error;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : fs::directory_iterator(fds, error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.rfind(directory + "/", 0) != 0) continue;
        if (target.find(".m1v") != std::string::npos || target.find(".mp2") != std::string::npos) {
            continue;
        }
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && st.st_size > 0) return true;
    }
    return false;
}

class TarnmuxSignalTest : public testing::TestWithParam<int> {};

TEST_P(TarnmuxSignalTest, SignalInTheMiddleOfARunLeavesNoFile) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // About 90 MB of output: long enough to be caught writing.
    const std::string video = Repeated(dir, kVideo, "v.m1v", 200);
    const std::string audio = Repeated(dir, kAudio, "a.mp2", 200);
    const std::string output = dir.Path() + "/out.mpg";
    const pid_t pid = StartTarnmux({"-q", "-o", output, video, audio});
    ASSERT_GT(pid, 0);
    bool bWriting = false;
    for (int i = 0; i < 20000 && !bWriting; ++i) {
        bWriting = WritesInto(pid, dir.Path());
        if (!bWriting) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, GetParam());
    const int status = WaitFor(pid);
    ASSERT_TRUE(bWriting) << "the run was never seen writing (status " << status << ")";
    std::vector<std::string> names = dir.Names();
    std::erase(names, "v.m1v");
    std::erase(names, "a.mp2");
    EXPECT_EQ(std::vector<std::string>{}, names) << "left beside the inputs";
    if (GetParam() == SIGKILL) {
        EXPECT_TRUE(WIFSIGNALED(status));
    } else {
        // SIGINT and SIGTERM stop the run: the output is abandoned and the exit status is
        // 128 + the signal, as a shell reports a command the signal ended.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(128 + GetParam(), WEXITSTATUS(status));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TarnmuxSignalTest, testing::Values(SIGKILL, SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

TEST(TarnmuxOutputFaultTest, FileSizeLimitEndsWithExit1AndNoFile) {
    ScratchDir dir;
    const std::string video = Repeated(dir, kVideo, "v.m1v", 10);
    const std::string audio = Repeated(dir, kAudio, "a.mp2", 10);
    const pid_t pid =
        StartTarnmux({"-q", "-o", dir.Path() + "/out.mpg", video, audio}, 1024 * 1024);
    const int status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    std::vector<std::string> names = dir.Names();
    std::erase(names, "v.m1v");
    std::erase(names, "a.mp2");
    EXPECT_EQ(std::vector<std::string>{}, names);
}

TEST(TarnmuxOutputFaultTest, FullFileSystemEndsWithExit1AndNoFile) {
    ScratchDir dir;
    const std::string mount = dir.Path() + "/small";
    fs::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    const std::string video = Repeated(dir, kVideo, "v.m1v", 10);
    const std::string audio = Repeated(dir, kAudio, "a.mp2", 10);
    const int status = WaitFor(StartTarnmux({"-q", "-o", mount + "/out.mpg", video, audio}));
    const std::vector<std::string> left = dir.Names("/small");
    ::umount(mount.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ(std::vector<std::string>{}, left);
}

bool SeenWriting(pid_t pid, const std::string& directory) {
    for (int i = 0; i < 20000; ++i) {
        if (WritesInto(pid, directory)) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

struct InterruptCase {
    int nSignal;
    bool bEarlierFile;
    const char* pszWords;
};

// What an interrupt leaves is said in words: a file is not made and an earlier one stays.
TEST(TarnmuxInterruptTest, AnInterruptedFileIsNotMadeAndTheMessageSaysSo) {
    const std::vector<InterruptCase> cases = {
        {SIGINT, true,
         "stopped by SIGINT: the output was not made; the earlier file is left as it was"},
        {SIGTERM, false, "stopped by SIGTERM: the output was not made"},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.pszWords);
        ScratchDir dir;
        ScratchDir errDir;
        const std::string video = Repeated(dir, kVideo, "v.m1v", 150);
        const std::string output = dir.Path() + "/out.mpg";
        if (c.bEarlierFile) std::ofstream(output, std::ios::binary) << "old";
        ChildStreams streams;
        streams.errPath = errDir.Path() + "/stderr";
        const pid_t pid = StartTarnmux({"-q", "-o", output, video}, 0, streams);
        ASSERT_GT(pid, 0);
        const bool bWriting = SeenWriting(pid, dir.Path());
        ::kill(pid, c.nSignal);
        const int status = WaitFor(pid);
        ASSERT_TRUE(bWriting) << "the run was never seen writing";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(128 + c.nSignal, WEXITSTATUS(status));
        EXPECT_EQ("tarnmux: " + output + ": " + c.pszWords + "\n", ReadAll(streams.errPath));
        EXPECT_EQ(c.bEarlierFile ? "old" : "", ReadAll(output));
        EXPECT_EQ(c.bEarlierFile, fs::exists(output));
    }
}

// A stream cannot be taken back: the message says how many bytes went out before the stop.
TEST(TarnmuxInterruptTest, AnInterruptedStreamSaysHowManyBytesWentOut) {
    ScratchDir dir;
    const std::string video = Repeated(dir, kVideo, "v.m1v", 150);
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    ChildStreams streams;
    streams.outFd = fds[1];
    streams.errPath = dir.Path() + "/stderr";
    const pid_t pid = StartTarnmux({"-q", "-o", "-", video}, 0, streams);
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    long long cbRead = 0;
    bool bSignalled = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        cbRead += n;
        if (!bSignalled && cbRead >= 1'000'000) {
            ::kill(pid, SIGINT);
            bSignalled = true;
        }
    }
    ::close(fds[0]);
    const int status = WaitFor(pid);
    ASSERT_TRUE(bSignalled);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(130, WEXITSTATUS(status));
    EXPECT_EQ("tarnmux: standard output: stopped by SIGINT: " + std::to_string(cbRead) +
                  " bytes went out; the stream ends there, without an end code\n",
              ReadAll(streams.errPath));
}

}  // namespace
