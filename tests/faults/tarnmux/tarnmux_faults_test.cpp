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

#include "tests/support/scoped_temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kVideo = TARN_SAMPLES_DIR "/testsrc-352x288-25fps.m1v";
constexpr const char* kAudio = TARN_SAMPLES_DIR "/sine-48k-stereo-192k.mp2";

class ScratchDir {
public:
    const std::string& Path() const { return m_path; }
    std::vector<std::string> Names(const std::string& sub = "") const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_path + sub, error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    const tarn::testing::ScopedTempDir m_tempDir{tarn::testing::TmpDirUse::LeaveTmpDir};
    const std::string m_path = m_tempDir.Path();
};

// The sample repeated n times: elementary streams that may be concatenated.
std::string Repeated(const ScratchDir& dir, const char* pszSample, const char* pszName, int n) {
    std::ifstream in(pszSample, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = dir.Path() + "/" + pszName;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Where the child's standard output and error go: the test's standard output and /dev/null
// unless given.
struct ChildStreams {
    int outFd = -1;
    std::string errPath;
};

// Starts tarnmux quietly, with a file-size limit when given.
pid_t StartTarnmux(const std::vector<std::string>& args, rlim_t cbFileSizeLimit = 0,
                   const ChildStreams& streams = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int devNull = ::open("/dev/null", O_RDWR);
    const int err = streams.errPath.empty()
                        ? devNull
                        : ::open(streams.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(devNull, STDIN_FILENO);
    if (streams.outFd >= 0) ::dup2(streams.outFd, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (cbFileSizeLimit != 0) {
        const rlimit limit{cbFileSizeLimit, cbFileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The test runner may ignore SIGINT; the program must meet the default.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(TARNMUX_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(TARNMUX_PATH, argv.data());
    ::_exit(127);
}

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

int WaitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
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

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
