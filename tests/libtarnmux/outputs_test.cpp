// Outputs as applications have them: a failing callback, a socket or pipe whose reader goes
// away, a non-blocking pipe, descriptors that are no output, a live feed that flushes. A failure
// fails the call whose bytes met it and every later one, in the system's words, and no signal
// reaches the process (SIGPIPE stays at its default here: a leaked one kills the test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "systemstream/system_stream_parser.h"
#include "tests/libtarnmux/sample_streams_test.h"

namespace tarn::libtarnmux::test {
namespace {

// What a failing output case leaves for the checks.
struct FeedOutcome {
    // The index in the time order of the write that first failed, or -1.
    long iFailedWrite = -1;
    tarn_mux_result firstFailure = TARN_MUX_OK;
    std::string reason;
    int nErrno = 0;
    // Results of a write, a flush and finish after the failure.
    std::vector<tarn_mux_result> later;
};

// Feeds in time order until a write fails; onWrite hears each write's index before it is made.
FeedOutcome FeedUntilFailure(tarn_mux* mux, const std::vector<PushStream>& streams,
                             const std::function<void(long)>& onWrite = [](long) {}) {
    FeedOutcome outcome;
    std::vector<int> ids(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        const Bytes& first = streams[i].frames[0].data;
        EXPECT_EQ(TARN_MUX_OK,
                  streams[i].bVideo ? tarn_mux_add_video(mux, first.data(), first.size(), &ids[i])
                                    : tarn_mux_add_audio(mux, first.data(), first.size(), &ids[i]));
    }
    const std::vector<FeedStep> order = TimeOrder(streams);
    for (size_t i = 0; i < order.size(); ++i) {
        const PushFrame& frame = streams[order[i].stream].frames[order[i].frame];
        onWrite(static_cast<long>(i));
        const tarn_mux_result result =
            tarn_mux_write(mux, ids[order[i].stream], frame.data.data(), frame.data.size(),
                           frame.llTimeNs, frame.bSync ? TARN_MUX_SYNC : 0);
        if (result == TARN_MUX_OK) continue;
        outcome.iFailedWrite = static_cast<long>(i);
        outcome.firstFailure = result;
        outcome.reason = tarn_mux_reason();
        outcome.nErrno = tarn_mux_errno();
        const PushFrame& next = streams[order[i].stream].frames[order[i].frame];
        outcome.later.push_back(tarn_mux_write(mux, ids[order[i].stream], next.data.data(),
                                               next.data.size(), TARN_MUX_NO_TIME, 0));
        outcome.later.push_back(tarn_mux_flush(mux));
        outcome.later.push_back(tarn_mux_finish(mux));
        // Every later call keeps the first failure's words and errno.
        EXPECT_NE(std::string::npos, std::string(tarn_mux_reason()).find(outcome.reason))
            << tarn_mux_reason();
        EXPECT_EQ(outcome.nErrno, tarn_mux_errno());
        return outcome;
    }
    outcome.later.push_back(tarn_mux_finish(mux));
    outcome.reason = tarn_mux_reason();
    outcome.nErrno = tarn_mux_errno();
    return outcome;
}

// The first call fails (the samples make two calls in all, a 256 KiB one and the rest at
// finish); it notes during which write it came.
struct CountingCallback {
    int nCalls = 0;
    long iCurrentWrite = -1;
    long iWriteOfFailure = -1;
    static int Write(void* pContext, const void*, size_t) {
        auto* pSelf = static_cast<CountingCallback*>(pContext);
        if (++pSelf->nCalls != 1) return 0;
        pSelf->iWriteOfFailure = pSelf->iCurrentWrite;
        return 1;
    }
};

// A descriptor pair whose reading end a thread drains, up to cbBeforeClose bytes (then it
// closes its end), reading slowly when asked.
class Reader {
public:
    Reader(int fdRead, size_t cbBeforeClose, bool bSlow)
        : m_Fd(fdRead), m_Thread([this, cbBeforeClose, bSlow] { Run(cbBeforeClose, bSlow); }) {}
    ~Reader() { Join(); }
    void Join() {
        if (m_Thread.joinable()) m_Thread.join();
    }
    const Bytes& Received() const { return m_Received; }

private:
    void Run(size_t cbBeforeClose, bool bSlow) {
        unsigned char buffer[4096];
        while (m_Received.size() < cbBeforeClose) {
            const ssize_t n = read(m_Fd, buffer, sizeof(buffer));
            if (n <= 0) break;
            m_Received.insert(m_Received.end(), buffer, buffer + n);
            if (bSlow) usleep(200);
        }
        close(m_Fd);
    }

    int m_Fd;
    Bytes m_Received;
    std::thread m_Thread;
};

class Outputs : public SampleStreamsTest {
protected:
    void SetUp() override {
        SampleStreamsTest::SetUp();
        signal(SIGPIPE, SIG_DFL);
    }
};

TEST_F(Outputs, CallbackFailureFailsTheWriteThatMetItAndEveryLaterCall) {
    CountingCallback callback;
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_callback(&CountingCallback::Write, &callback, &mux));
    const FeedOutcome outcome =
        FeedUntilFailure(mux, m_Streams, [&](long i) { callback.iCurrentWrite = i; });
    EXPECT_EQ(TARN_MUX_E_CALLBACK, outcome.firstFailure) << outcome.reason;
    ASSERT_NE(-1, callback.iWriteOfFailure) << "the callback never failed";
    EXPECT_EQ(callback.iWriteOfFailure, outcome.iFailedWrite);
    EXPECT_NE(std::string::npos, outcome.reason.find("the write callback reported a failure"));
    EXPECT_EQ(1, callback.nCalls) << "the mux went on writing after the callback failed";
    EXPECT_EQ((std::vector<tarn_mux_result>{TARN_MUX_E_STOPPED, TARN_MUX_E_STOPPED,
                                            TARN_MUX_E_STOPPED}),
              outcome.later);
    tarn_mux_close(mux);
}

struct ClosedReaderCase {
    const char* pszName;
    // The writing and reading ends.
    std::function<bool(int* pfdWrite, int* pfdRead)> make;
};

class ClosedReader : public Outputs, public ::testing::WithParamInterface<ClosedReaderCase> {};

TEST_P(ClosedReader, FailsTheNextWriteWithBrokenPipeAndNoSignal) {
    int fdWrite = -1;
    int fdRead = -1;
    ASSERT_TRUE(GetParam().make(&fdWrite, &fdRead)) << std::strerror(errno);
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_fd(fdWrite, &mux)) << tarn_mux_reason();
    Reader reader(fdRead, 100 * 1024, false);
    const FeedOutcome outcome = FeedUntilFailure(mux, m_Streams);
    reader.Join();
    EXPECT_NE(-1, outcome.iFailedWrite) << "every write succeeded: " << outcome.reason;
    EXPECT_EQ(TARN_MUX_E_OUTPUT, outcome.firstFailure) << outcome.reason;
    EXPECT_EQ(EPIPE, outcome.nErrno);
    EXPECT_NE(std::string::npos, outcome.reason.find("Broken pipe")) << outcome.reason;
    EXPECT_EQ(std::string::npos, outcome.reason.find("0x8")) << outcome.reason;
    EXPECT_EQ((std::vector<tarn_mux_result>{TARN_MUX_E_STOPPED, TARN_MUX_E_STOPPED,
                                            TARN_MUX_E_STOPPED}),
              outcome.later);
    // No SIGPIPE is left pending for the process either.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(0, sigismember(&pending, SIGPIPE));
    tarn_mux_close(mux);
    close(fdWrite);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosedReader,
    ::testing::Values(ClosedReaderCase{"Socket",
                                       [](int* pfdWrite, int* pfdRead) {
                                           int fds[2];
                                           if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
                                               return false;
                                           *pfdWrite = fds[0];
                                           *pfdRead = fds[1];
                                           return true;
                                       }},
                      ClosedReaderCase{"Pipe",
                                       [](int* pfdWrite, int* pfdRead) {
                                           int fds[2];
                                           if (pipe(fds) != 0) return false;
                                           *pfdWrite = fds[1];
                                           *pfdRead = fds[0];
                                           return true;
                                       }}),
    [](const ::testing::TestParamInfo<ClosedReaderCase>& param) {
        return std::string(param.param.pszName);
    });

TEST_F(Outputs, AFileThatCannotGrowFailsACallInTheSystemsWords) {
    // A file-size limit below the stream (its signal is ignored by the output): EFBIG.
    rlimit previous{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous));
    rlimit small = previous;
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_file((m_Dir.Path() + "/out.mpg").c_str(), &mux));
    const FeedOutcome outcome = FeedUntilFailure(mux, m_Streams);
    setrlimit(RLIMIT_FSIZE, &previous);
    // A file is written behind: a call after the failed write tells it, at the latest finish.
    const tarn_mux_result told = outcome.iFailedWrite >= 0 ? outcome.firstFailure
                                                           : outcome.later.back();
    EXPECT_EQ(TARN_MUX_E_OUTPUT, told) << outcome.reason;
    EXPECT_NE(std::string::npos, outcome.reason.find("File too large")) << outcome.reason;
    EXPECT_EQ(EFBIG, outcome.nErrno);
    tarn_mux_close(mux);
    EXPECT_TRUE(m_Dir.Files().size() <= 1) << "a temporary file was left";
}

TEST_F(Outputs, NonBlockingPipeTakesTheWholeStream) {
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    // Only the writing end: the reader waits for bytes as readers do.
    ASSERT_EQ(0, fcntl(fds[1], F_SETFL, O_NONBLOCK));
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_fd(fds[1], &mux)) << tarn_mux_reason();
    Reader reader(fds[0], SIZE_MAX, true);
    const FeedOutcome outcome = FeedUntilFailure(mux, m_Streams);
    EXPECT_EQ(-1, outcome.iFailedWrite) << outcome.reason;
    EXPECT_EQ(std::vector<tarn_mux_result>{TARN_MUX_OK}, outcome.later) << outcome.reason;
    tarn_mux_close(mux);
    close(fds[1]);
    reader.Join();
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(std::span<const BYTE>(reader.Received()), options, &report));
    EXPECT_TRUE(report.IsValid());
    EXPECT_TRUE(report.llEndCodeOffset.has_value()) << "a stream without its end";
}

struct RefusedOpenCase {
    const char* pszName;
    std::function<tarn_mux_result(const std::string& dir, tarn_mux** ppMux)> open;
    int nErrno;
    const char* pszWords;
};

class RefusedOpen : public ::testing::TestWithParam<RefusedOpenCase> {
protected:
    tarn::testing::ScopedTempDir m_Dir;
};

TEST_P(RefusedOpen, IsRefusedInTheSystemsWords) {
    tarn_mux* mux = nullptr;
    EXPECT_EQ(TARN_MUX_E_OUTPUT, GetParam().open(m_Dir.Path(), &mux));
    EXPECT_EQ(nullptr, mux);
    EXPECT_EQ(GetParam().nErrno, tarn_mux_errno());
    const std::string reason = tarn_mux_reason();
    EXPECT_NE(std::string::npos, reason.find(GetParam().pszWords)) << reason;
    EXPECT_EQ(std::string::npos, reason.find("HRESULT")) << reason;
    EXPECT_EQ(std::string::npos, reason.find("0x8")) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOpen,
    ::testing::Values(
        RefusedOpenCase{"MissingDirectory",
                        [](const std::string& dir, tarn_mux** pp) {
                            return tarn_mux_open_file((dir + "/nonexistent/x.mpg").c_str(), pp);
                        },
                        ENOENT, "No such file or directory"},
        RefusedOpenCase{"DescriptorNotOpen",
                        [](const std::string&, tarn_mux** pp) { return tarn_mux_open_fd(9999, pp); },
                        EBADF, "descriptor 9999: it is not an open descriptor"},
        RefusedOpenCase{"DescriptorForReadingOnly",
                        [](const std::string&, tarn_mux** pp) {
                            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
                            const tarn_mux_result result = tarn_mux_open_fd(fd, pp);
                            close(fd);
                            return result;
                        },
                        EBADF, "it is open for reading only"}),
    [](const ::testing::TestParamInfo<RefusedOpenCase>& param) {
        return std::string(param.param.pszName);
    });

int AppendBytes(void* pContext, const void* pData, size_t cb) {
    auto* pBytes = static_cast<Bytes*>(pContext);
    const auto* p = static_cast<const unsigned char*>(pData);
    pBytes->insert(pBytes->end(), p, p + cb);
    return 0;
}

// Payload bytes of the stream with this id in a piece of system stream.
size_t PayloadOf(const Bytes& stream, BYTE bStreamId) {
    SYSTEM_STREAM_PARSE_OPTIONS options;
    SYSTEM_STREAM_REPORT report;
    ParseSystemStream(std::span<const BYTE>(stream), options, &report);
    for (const STREAM_PAYLOAD_INFO& info : report.streams) {
        if (info.bStreamId == bStreamId) return info.cbPayload;
    }
    return 0;
}

// The latency bound of block timing; decoder timing holds a frame back until the decoder's
// buffer has room for it as well.
TEST_F(Outputs, FlushWritesEveryFrameBeforeTheLatencyBound) {
    Bytes received;
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_callback(&AppendBytes, &received, &mux));
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_set_timing(mux, TARN_MUX_TIMING_BLOCK));
    const std::vector<FeedStep> order = TimeOrder(m_Streams);
    // Up to one second of media, then a flush.
    constexpr int64_t kFedNs = 1'000'000'000;
    std::vector<FeedStep> fed;
    for (const FeedStep& step : order) {
        if (m_Streams[step.stream].frames[step.frame].llTimeNs >= kFedNs) break;
        fed.push_back(step);
    }
    std::string reason;
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, m_Streams, fed, &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_flush(mux)) << tarn_mux_reason();
    // The bound: one frame period of the slowest stream (25 frames per second).
    constexpr int64_t kBoundNs = 40'000'000;
    const BYTE ids[] = {0xE0, 0xC0};
    for (size_t i = 0; i < m_Streams.size(); ++i) {
        size_t cbDue = 0;
        for (const PushFrame& frame : m_Streams[i].frames) {
            if (frame.llTimeNs < kFedNs - kBoundNs) cbDue += frame.data.size();
        }
        EXPECT_LE(cbDue, PayloadOf(received, ids[i])) << "stream " << i;
    }
    // What a flush wrote is the start of the same stream.
    const Bytes flushed = received;
    for (size_t i = fed.size(); i < order.size(); ++i) {
        const PushFrame& frame = m_Streams[order[i].stream].frames[order[i].frame];
        ASSERT_EQ(TARN_MUX_OK, tarn_mux_write_dts(mux, order[i].stream, frame.data.data(),
                                                  frame.data.size(), frame.llTimeNs,
                                                  frame.llDecodeNs,
                                                  frame.bSync ? TARN_MUX_SYNC : 0));
    }
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux)) << tarn_mux_reason();
    tarn_mux_close(mux);
    ASSERT_LE(flushed.size(), received.size());
    EXPECT_TRUE(std::equal(flushed.begin(), flushed.end(), received.begin()));

    Bytes unflushed;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_callback(&AppendBytes, &unflushed, &mux));
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_set_timing(mux, TARN_MUX_TIMING_BLOCK));
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, m_Streams, order, &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux));
    tarn_mux_close(mux);
    EXPECT_EQ(unflushed, received) << "a flush changed the stream's bytes";
}

}  // namespace
}  // namespace tarn::libtarnmux::test
