/*
 * Runs the MPEG-1 video parser over real file descriptors, where short reads and system errors
 * come from the kernel. One test takes the head of a pipe for stream detection, then puts a replay
 * source in front of the pipe so that the parser still gets the stream from its first byte. The
 * other makes the system itself fail a read and checks the result code and the error text.
 */
#include "muxing/parsers/byte_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/stream_detection.h"
#include "platform/win32/error_codes.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux::test {
namespace {

TEST(ReplayByteSource, ParsesAPipeWhoseHeadWasTakenForDetection) {
    const std::string path = SamplePath("testsrc-352x288-25fps.m1v");
    const Bytes file = ReadFileBytes(path);
    ASSERT_FALSE(file.empty());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The whole sample would overfill the pipe; write it from a child and read here.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        size_t done = 0;
        while (done < file.size()) {
            const ssize_t n = ::write(pipeFds[1], file.data() + done, file.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // A pipe reports its end only once no write end is open. The parent has closed its copy, so
    // the child's exit ends the stream; otherwise the last read would block.
    CFdByteSource pipeSource(pipeFds[0]);
    Bytes head(4096);
    size_t cbHead = 0;
    ASSERT_EQ(pipeSource.Read(head.data(), head.size(), &cbHead), S_OK);
    ASSERT_GT(cbHead, 100u);
    EXPECT_EQ(DetectStreamKind(head.data(), cbHead, false), StreamKind::Mpeg1Video);

    CReplayByteSource source(head.data(), cbHead, &pipeSource);
    CMpeg1VideoParser parser(&source);
    ASSERT_EQ(parser.Open(), S_OK);
    HRESULT hr = E_FAIL;
    const auto samples = ReadAll(&parser, 40960, &hr);
    ::close(pipeFds[0]);
    // The read end is closed before this wait, so if parsing stopped early, a child still writing
    // gets a broken pipe and ends instead of blocking the wait.
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(hr, S_FALSE);
    Bytes joined;
    for (const ParsedSample& s : samples) Append(&joined, s.bytes);
    EXPECT_EQ(joined, file);
}

TEST(FdByteSource, AFailedReadIsReportedInTheSystemsWords) {
    // A directory can be opened for reading, but read() on it fails with EISDIR, so the error
    // comes before any data.
    const int fd = ::open(TARN_SAMPLES_DIR, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    CFdByteSource source(fd);
    CMpeg1VideoParser parser(&source);
    EXPECT_EQ(parser.Open(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_NE(std::strstr(parser.Error().Text(), "reading failed at offset 0: Is a directory"),
              nullptr)
        << parser.Error().Text();
    ::close(fd);
}

}  // namespace
}  // namespace tarn::tarnmux::test
