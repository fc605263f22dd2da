// The file writer in a graph, fed by the push source with position-stamped samples: the bytes
// land where their times say, the output takes its name only on commit, and a failed run
// reports EC_ERRORABORT with its code and leaves the output's name as it was.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>

#include "muxing/filters/file_writer.h"
#include "tests/fixtures/push_source.h"
#include "tests/muxing/filters/filter_test_support.h"

namespace tarn::tarnmux::test {
namespace {

Bytes Pattern(size_t cb, BYTE seed) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; ++i) b[i] = static_cast<BYTE>(seed + i * 7);
    return b;
}

// A sample carrying its byte position as start and stop times.
SourceStep At(LONGLONG llPosition, const Bytes& bytes) {
    return SourceStep::Sample(bytes, llPosition, llPosition + static_cast<LONGLONG>(bytes.size()),
                              false);
}

CMediaType SystemStreamType() {
    CMediaType mt(&MEDIATYPE_Stream);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG1System);
    return mt;
}

class FileWriterTest : public FilterGraphTest {
public:
    // Plays the script into a writer for path; the writer stays for the checks.
    LONG Play(const std::string& path, SourceScript script, LONG_PTR* pParam1 = nullptr) {
        EXPECT_EQ(S_OK, CPushSourceFilter::Create(SystemStreamType(), m_Source.Out()));
        EXPECT_EQ(S_OK, CFileWriterFilter::Create(path.c_str(), m_Writer.Out()));
        if (!m_Source || !m_Writer) return 0;
        m_Source->Pin()->SetScript(std::move(script));
        m_Source->Pin()->SetAllocatorRequest(ALLOCATOR_PROPERTIES{2, 8192, 1, 0});
        EXPECT_EQ(S_OK, m_Graph->AddFilter(m_Source.Get(), L"Source"));
        EXPECT_EQ(S_OK, m_Graph->AddFilter(m_Writer.Get(), L"Writer"));
        EXPECT_EQ(S_OK, Connect(m_Source.Get(), m_Writer.Get()));
        EXPECT_EQ(S_OK, m_Control->Run());
        const LONG code = WaitForCompletion(pParam1);
        EXPECT_EQ(S_OK, m_Control->Stop());
        return code;
    }
    CFileWriterFilter* Writer() const { return m_Writer.Get(); }

protected:
    TComPtr<CPushSourceFilter> m_Source;
    TComPtr<CFileWriterFilter> m_Writer;
};

// Three blocks of 4000, 6000 and 100 bytes, in the order the positions give.
void ExpectWholeFileOnCommit(FileWriterTest* pTest, const std::vector<LONGLONG>& order) {
    const Bytes blocks[] = {Pattern(4000, 1), Pattern(6000, 2), Pattern(100, 3)};
    const LONGLONG positions[] = {0, 4000, 10000};
    SourceScript script;
    for (LONGLONG i : order) script.push_back(At(positions[i], blocks[i]));
    Bytes expected;
    for (const Bytes& block : blocks) Append(&expected, block);

    CScratchDir dir;
    const std::string path = dir.File("out.mpg");
    ASSERT_EQ(EC_COMPLETE, pTest->Play(path, std::move(script)));
    EXPECT_EQ(10100, pTest->Writer()->BytesWritten());
    // Complete, but not yet the output: at most the temporary twin has a name.
    const std::vector<std::string> names = dir.Names();
    EXPECT_LE(names.size(), 1u);
    EXPECT_EQ(0, std::count(names.begin(), names.end(), "out.mpg"));
    ASSERT_EQ(S_OK, pTest->Writer()->Commit());
    EXPECT_EQ(std::vector<std::string>{"out.mpg"}, dir.Names());
    EXPECT_EQ(expected, ReadFileBytes(path));
}

TEST_F(FileWriterTest, ContiguousPositionsMakeTheWholeFileOnCommit) {
    ExpectWholeFileOnCommit(this, {0, 1, 2});
}

// A stream's head rewritten after its body, as writers of indexes do.
TEST_F(FileWriterTest, OutOfOrderPositionsMakeTheWholeFileOnCommit) {
    ExpectWholeFileOnCommit(this, {1, 2, 0});
}

TEST_F(FileWriterTest, FailedRunKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    CScratchDir dir;
    const std::string path = dir.File("out.mpg");
    const Bytes earlier = Pattern(50, 9);
    ASSERT_TRUE(WriteWholeFile(path, earlier));
    // A sample without a position cannot be placed: the run fails.
    LONG_PTR param1 = 0;
    ASSERT_EQ(EC_ERRORABORT,
              Play(path,
                   {At(0, Pattern(1000, 1)), SourceStep::UntimedSample(Pattern(10, 2)),
                    At(1000, Pattern(1000, 3))},
                   &param1));
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, static_cast<HRESULT>(param1));
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, m_Writer->WriteResult());
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, m_Writer->Commit());
    EXPECT_EQ(std::vector<std::string>{"out.mpg"}, dir.Names());
    EXPECT_EQ(earlier, ReadFileBytes(path));
}

TEST_F(FileWriterTest, CompletedRunWithoutCommitLeavesNothingOnDestruction) {
    CScratchDir dir;
    const std::string path = dir.File("out.mpg");
    ASSERT_EQ(EC_COMPLETE, Play(path, {At(0, Pattern(1000, 1))}));
    EXPECT_LE(dir.Names().size(), 1u);
    ASSERT_TRUE(SUCCEEDED(m_Graph->RemoveFilter(m_Writer.Get())));
    m_Writer.Reset();
    EXPECT_TRUE(dir.Names().empty());
}

// A run stopped while the writing thread may still hold samples, then a shorter run of other
// bytes: no sample of the stopped run lands in the file after the new run has started it over.
TEST_F(FileWriterTest, RunStoppedWithSamplesWaitingLeavesNothingInTheNextRun) {
    constexpr LONGLONG kBlock = 8192;
    SourceScript stopped;
    for (int i = 0; i < 200; ++i) {
        stopped.push_back(At(i * kBlock, Pattern(kBlock, static_cast<BYTE>(i))));
    }
    SourceScript whole;
    Bytes expected;
    for (int i = 0; i < 20; ++i) {
        const Bytes block = Pattern(kBlock, static_cast<BYTE>(100 + i));
        whole.push_back(At(i * kBlock, block));
        Append(&expected, block);
    }
    CScratchDir dir;
    const std::string path = dir.File("out.mpg");
    ASSERT_EQ(S_OK, CPushSourceFilter::Create(SystemStreamType(), m_Source.Out()));
    ASSERT_EQ(S_OK, CFileWriterFilter::Create(path.c_str(), m_Writer.Out()));
    m_Source->Pin()->SetAllocatorRequest(ALLOCATOR_PROPERTIES{2, 8192, 1, 0});
    ASSERT_EQ(S_OK, m_Graph->AddFilter(m_Source.Get(), L"Source"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(m_Writer.Get(), L"Writer"));
    ASSERT_EQ(S_OK, Connect(m_Source.Get(), m_Writer.Get()));
    for (LONG round = 0; round < 30; ++round) {
        m_Source->Pin()->SetScript(stopped);
        // A different moment of the run each round, counted from before it starts: the source
        // may deliver much of its script before this thread looks again.
        const LONG callsBefore = m_Source->Pin()->GetBufferCalls();
        ASSERT_EQ(S_OK, m_Control->Run());
        ASSERT_TRUE(m_Source->Pin()->WaitForGetBufferCalls(callsBefore + 1 + round * 5, kWaitMs));
        ASSERT_EQ(S_OK, m_Control->Stop());

        m_Source->Pin()->SetScript(whole);
        ASSERT_EQ(S_OK, m_Control->Run());
        ASSERT_EQ(EC_COMPLETE, WaitForCompletion());
        ASSERT_EQ(S_OK, m_Control->Stop());
        ASSERT_EQ(S_OK, m_Writer->Commit()) << "round " << round;
        ASSERT_EQ(expected, ReadFileBytes(path)) << "round " << round;
        // The next round writes a temporary file again.
        ASSERT_EQ(S_OK, m_Writer->Open());
    }
}

TEST_F(FileWriterTest, FileSizeLimitAbortsTheRunWithTheFileTooLargeCode) {
    CScratchDir dir;
    const std::string path = dir.File("out.mpg");
    const Bytes earlier = Pattern(50, 9);
    ASSERT_TRUE(WriteWholeFile(path, earlier));
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only in the child: the limit holds for the whole process.
        const rlimit limit{10000, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        LONG_PTR param1 = 0;
        const LONG code =
            Play(path, {At(0, Pattern(8000, 1)), At(8000, Pattern(8000, 2))}, &param1);
        if (code != EC_ERRORABORT) _exit(1);
        if (static_cast<HRESULT>(param1) != HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) _exit(2);
        if (m_Writer->Commit() != HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) _exit(3);
        m_Writer.Reset();
        m_Source.Reset();
        m_Graph.Reset();
        m_Control.Reset();
        m_Events.Reset();
        _exit(::testing::Test::HasFailure() ? 4 : 0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(std::vector<std::string>{"out.mpg"}, dir.Names());
    EXPECT_EQ(earlier, ReadFileBytes(path));
}

TEST_F(FileWriterTest, UnwritableDirectoryFailsBeforeTheRunWithAccessDenied) {
    CScratchDir dir;
    const std::string locked = dir.File("locked");
    ASSERT_EQ(0, mkdir(locked.c_str(), 0555));
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Root writes anywhere: the check runs as an unprivileged user then.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
        const std::string path = locked + "/out.mpg";
        if (CFileWriterFilter::Create(path.c_str(), m_Writer.Out()) != S_OK) _exit(1);
        if (m_Writer->Open() != HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) _exit(2);
        // Left to the run, the graph cannot start either.
        if (CPushSourceFilter::Create(SystemStreamType(), m_Source.Out()) != S_OK) _exit(3);
        if (m_Graph->AddFilter(m_Source.Get(), L"Source") != S_OK) _exit(4);
        if (m_Graph->AddFilter(m_Writer.Get(), L"Writer") != S_OK) _exit(5);
        if (Connect(m_Source.Get(), m_Writer.Get()) != S_OK) _exit(6);
        if (m_Control->Run() != HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) _exit(7);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(std::vector<std::string>{"locked"}, dir.Names());
}

}  // namespace
}  // namespace tarn::tarnmux::test
