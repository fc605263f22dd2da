// The output file on its own: positioned writes into a temporary twin, the rename on commit,
// an earlier file kept otherwise, streamed outputs that need contiguous positions, and the
// system's codes for the failures a run meets.
#include "muxing/filters/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/muxing/filters/filter_test_support.h"

namespace tarn::tarnmux::test {
namespace {

Bytes Pattern(size_t cb, BYTE seed) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; ++i) b[i] = static_cast<BYTE>(seed + i * 13);
    return b;
}

// Runs body in a child process and returns its exit status (0 when every check passed).
template <class Body>
int InChild(Body body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputFileTest, WritesAtPositionsAndTakesTheNameOnlyOnCommit) {
    CScratchDir dir;
    const std::string path = dir.File("out.mpg");
    const mode_t oldMask = umask(027);
    COutputFile file;
    ASSERT_EQ(S_OK, file.Open(path.c_str()));
    umask(oldMask);
    EXPECT_FALSE(file.IsStreamed());

    const Bytes a = Pattern(5000, 1);
    const Bytes b = Pattern(3000, 2);
    // Out of order: the later bytes first.
    ASSERT_EQ(S_OK, file.WriteAt(5000, b.data(), b.size()));
    ASSERT_EQ(S_OK, file.WriteAt(0, a.data(), a.size()));
    EXPECT_EQ(8000, file.Size());

    // Nothing has a name until the commit (the temporary file is unnamed here), or only the
    // temporary twin beside the output where the file system cannot make unnamed files.
    std::vector<std::string> names = dir.Names();
    if (file.TemporaryPath()[0] == '\0') {
        EXPECT_TRUE(names.empty());
    } else {
        ASSERT_EQ(1u, names.size());
        EXPECT_NE("out.mpg", names[0]);
        EXPECT_EQ(dir.File(names[0].c_str()), file.TemporaryPath());
    }

    ASSERT_EQ(S_OK, file.Commit());
    names = dir.Names();
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ("out.mpg", names[0]);
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    Bytes expected = a;
    Append(&expected, b);
    EXPECT_EQ(expected, ReadFileBytes(path));
}

TEST(OutputFileTest, EarlierFileSurvivesARunThatIsNotCommitted) {
    CScratchDir dir;
    const std::string path = dir.File("out.mpg");
    const Bytes earlier = Pattern(100, 9);
    ASSERT_TRUE(WriteWholeFile(path, earlier));
    {
        COutputFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str()));
        const Bytes partial = Pattern(40, 3);
        ASSERT_EQ(S_OK, file.WriteAt(0, partial.data(), partial.size()));
    }
    EXPECT_EQ(earlier, ReadFileBytes(path));
    EXPECT_EQ(std::vector<std::string>{"out.mpg"}, dir.Names());
}

TEST(OutputFileTest, RewindStartsTheRunOver) {
    CScratchDir dir;
    COutputFile file;
    ASSERT_EQ(S_OK, file.Open(dir.File("out.mpg").c_str()));
    const Bytes first = Pattern(300, 1);
    const Bytes second = Pattern(100, 2);
    ASSERT_EQ(S_OK, file.WriteAt(0, first.data(), first.size()));
    ASSERT_EQ(S_OK, file.Rewind());
    ASSERT_EQ(S_OK, file.WriteAt(0, second.data(), second.size()));
    ASSERT_EQ(S_OK, file.Commit());
    EXPECT_EQ(second, ReadFileBytes(dir.File("out.mpg")));
}

TEST(OutputFileTest, StreamedOutputsNeedContiguousPositions) {
    CScratchDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        COutputFile file;
        ASSERT_EQ(S_OK, file.Open(fifo.c_str()));
        EXPECT_TRUE(file.IsStreamed());
        const Bytes a = Pattern(10, 1);
        EXPECT_EQ(S_OK, file.WriteAt(0, a.data(), a.size()));
        EXPECT_EQ(S_OK, file.WriteAt(10, a.data(), a.size()));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SEEK), file.WriteAt(40, a.data(), a.size()));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SEEK), file.WriteAt(0, a.data(), a.size()));
        EXPECT_EQ(S_OK, file.Commit());
    }
    BYTE buffer[64];
    EXPECT_EQ(20, read(reader, buffer, sizeof(buffer)));
    close(reader);
    // The pipe is still a pipe: nothing was renamed over it.
    struct stat st {};
    ASSERT_EQ(0, stat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // "-" is standard output, in a child whose standard output is a pipe.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const int status = InChild([&] {
        dup2(fds[1], STDOUT_FILENO);
        COutputFile out;
        if (out.Open("-") != S_OK || !out.IsStreamed()) return 1;
        const Bytes b = Pattern(4, 5);
        if (out.WriteAt(0, b.data(), b.size()) != S_OK) return 2;
        if (out.WriteAt(8, b.data(), b.size()) != HRESULT_FROM_WIN32(ERROR_SEEK)) return 3;
        return out.Commit() == S_OK ? 0 : 4;
    });
    close(fds[1]);
    EXPECT_EQ(0, status);
    EXPECT_EQ(4, read(fds[0], buffer, sizeof(buffer)));
    close(fds[0]);
}

TEST(OutputFileTest, FailuresCarryTheSystemsCodeAndLeaveNothingBehind) {
    CScratchDir dir;
    COutputFile missing;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              missing.Open(dir.File("no-such-dir/out.mpg").c_str()));
    COutputFile directory;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), directory.Open(dir.Path().c_str()));

    // A directory this process may not write to (as an unprivileged user when run as root).
    const std::string locked = dir.File("locked");
    ASSERT_EQ(0, mkdir(locked.c_str(), 0555));
    const int denied = InChild([&] {
        if (geteuid() == 0 && setuid(65534) != 0) return 10;
        COutputFile file;
        return file.Open((locked + "/out.mpg").c_str()) == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                   ? 0
                   : 1;
    });
    EXPECT_EQ(0, denied);

    // A file-size limit: the write fails with EFBIG instead of the signal ending the process,
    // and the temporary file goes with the failed run.
    const std::string path = dir.File("big.mpg");
    const int limited = InChild([&] {
        const rlimit limit{10000, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        COutputFile file;
        if (file.Open(path.c_str()) != S_OK) return 1;
        const Bytes block = Pattern(4096, 7);
        for (LONGLONG pos = 0; pos < 8192; pos += 4096) {
            if (file.WriteAt(pos, block.data(), block.size()) != S_OK) return 2;
        }
        if (file.WriteAt(8192, block.data(), block.size()) !=
            HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(0, limited);
    EXPECT_EQ((std::vector<std::string>{"locked"}), dir.Names());
}

}  // namespace
}  // namespace tarn::tarnmux::test
