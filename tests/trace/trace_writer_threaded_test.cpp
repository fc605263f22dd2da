/*
 * Drives the trace file writer against real files, threads and a child process. Lines enter
 * through TraceMessage, which uses the module's own channel, or through CTraceChannel objects with
 * separate owners. The tests then compare the whole file, either after a Detach, which writes
 * pending text before it returns, or while channels stay attached, when only the flush timer can
 * have written. The raw writer pointers stay usable only while some channel still holds a
 * reference.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/trace/trace_file_fixture.h"
#include "trace/trace_channel.h"
#include "trace/trace_writer.h"

namespace {

// Channels with owners of their own stand for further modules of the process.
class TraceWriterTest : public TraceFileTest {
protected:
    void SetUp() override {
        TraceFileTest::SetUp();
        m_Path = Path("TarnTrace.txt");
        m_WidePath = WidePath(m_Path);
    }
    // Each line brings its break in front, so Lines({"1", "2"}) is the mark, then "\r\n1\r\n2",
    // with nothing after the last line.
    static std::string Lines(std::initializer_list<const char*> lines) {
        std::string text = kUtf8Mark;
        for (const char* line : lines) text += std::string("\r\n") + line;
        return text;
    }

    std::string m_Path;
    std::wstring m_WidePath;
    // Only the addresses matter: they are the owner values that decide whose flush timer goes when
    // a channel detaches.
    int m_ModuleA = 0;
    int m_ModuleB = 0;
};

TEST_F(TraceWriterTest, WithFileFlagsTheFirstLineCreatesTheFileWithNormalisedLineEnds) {
    // 0x09 is TRACE_TO_FILE with TRACE_ENABLED; no stamp or thread id bit is set, so the file
    // holds just the message text.
    TraceInto(m_Path, 0x09);
    TraceMessage("\nabc\ndef");
    DetachTraceFile();
    EXPECT_EQ(ReadWholeFile(m_Path), Lines({"abc", "def"}));

    // The detach let go of the writer, so this line attaches anew; the file is no longer empty and
    // gets no second mark.
    TraceMessage("\nghi");
    DetachTraceFile();
    EXPECT_EQ(ReadWholeFile(m_Path), Lines({"abc", "def", "ghi"}));
}

TEST_F(TraceWriterTest, ModulesOfOneProcessShareOneWriterInAppendOrder) {
    TraceInto(m_Path);
    CTraceChannel a(&m_ModuleA);
    CTraceChannel b(&m_ModuleB);
    CTraceWriter* writer = a.GetWriter(m_WidePath.c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(b.GetWriter(m_WidePath.c_str()), writer);
    EXPECT_EQ(GetTraceFileWriter(), writer);

    // The path is part of the section name, so another path leads to another writer even for the
    // same owner.
    CTraceChannel other(&m_ModuleB);
    EXPECT_NE(other.GetWriter(WidePath(Path("Other.txt")).c_str()), writer);
    other.Detach();

    a.AppendLine(writer, "\n1");
    b.AppendLine(writer, "\n2");
    TraceMessage("\n3");
    a.AppendLine(writer, "\n4");
    // One of three references goes, yet the lines of all three channels are written, because they
    // share one pending text.
    a.Detach();
    EXPECT_EQ(ReadWholeFile(m_Path), Lines({"1", "2", "3", "4"}));

    // The references of b and of the module's own channel keep the writer alive after a has left.
    b.AppendLine(writer, "\n5");
    b.Detach();
    DetachTraceFile();
    EXPECT_EQ(ReadWholeFile(m_Path), Lines({"1", "2", "3", "4", "5"}));
}

TEST_F(TraceWriterTest, AClosedChannelNoLongerAttaches) {
    CTraceChannel channel(&m_ModuleA);
    channel.Close();
    EXPECT_EQ(channel.GetWriter(m_WidePath.c_str()), nullptr);
}

TEST_F(TraceWriterTest, TheTimerWritesPendingTextWhileModulesStayAttached) {
    TraceInto(m_Path);
    TraceMessage("\nabc");
    EXPECT_TRUE(WaitForContent(m_Path, Lines({"abc"})));
}

TEST_F(TraceWriterTest, TimerOwnershipFollowsTheModulesThatDetach) {
    struct Case {
        const char* name;
        bool ownerDetaches;
    };
    for (const Case c : {Case{"owner detaches", true}, Case{"other module detaches", false}}) {
        SCOPED_TRACE(c.name);
        // The expected text starts from an empty file, and the previous case dropped the last
        // reference, so each case gets a new writer.
        std::filesystem::remove(m_Path);
        CTraceChannel owner(&m_ModuleA);
        CTraceChannel other(&m_ModuleB);
        CTraceWriter* writer = owner.GetWriter(m_WidePath.c_str());
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(other.GetWriter(m_WidePath.c_str()), writer);
        owner.AppendLine(writer, "\nfirst");  // starts the owner's timer
        CTraceChannel& leaving = c.ownerDetaches ? owner : other;
        CTraceChannel& staying = c.ownerDetaches ? other : owner;
        leaving.Detach();
        EXPECT_EQ(ReadWholeFile(m_Path), Lines({"first"}));
        // If the owner left, its timer went with it and this line must start a new one; otherwise
        // the first timer is still running. The wait comes before the last Detach, which would
        // write the text itself.
        staying.AppendLine(writer, "\nlate");
        EXPECT_TRUE(WaitForContent(m_Path, Lines({"first", "late"})));
        staying.Detach();
    }
}

TEST_F(TraceWriterTest, LinesFromManyThreadsAndModulesAllArriveIntactAndInThreadOrder) {
    constexpr int kThreads = 4;
    constexpr int kLinesPerThread = 300;
    CTraceChannel a(&m_ModuleA);
    CTraceChannel b(&m_ModuleB);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CTraceChannel& channel = t % 2 == 0 ? a : b;
            for (int i = 0; i < kLinesPerThread; ++i) {
                const std::string line =
                    "\nthread " + std::to_string(t) + " line " + std::to_string(i) + " end";
                // Asking for the writer on every line lets the threads also race for the first
                // attach.
                channel.AppendLine(channel.GetWriter(m_WidePath.c_str()), line.c_str());
            }
        });
    }
    // No thread may still use the writer once the detaches below drop its last reference.
    for (std::thread& thread : threads) thread.join();
    a.Detach();
    b.Detach();

    const std::string content = ReadWholeFile(m_Path);
    ASSERT_EQ(content.rfind(kUtf8Mark, 0), 0u);
    std::vector<int> next(kThreads, 0);
    // Skips the three bytes of the mark; from here on, position stands on the break that begins a
    // line.
    size_t position = 3;
    while (position < content.size()) {
        ASSERT_EQ(content.compare(position, 2, "\r\n"), 0) << "at " << position;
        const size_t end = content.find("\r\n", position + 2);
        // For the last line end is npos, and substr cuts the huge count off at the end of the
        // content.
        const std::string line = content.substr(position + 2, end - position - 2);
        int thread = -1;
        int index = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d end", &thread, &index), 2) << line;
        // Must stop the test on failure, since thread indexes next below.
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        EXPECT_EQ(index, next[thread]++) << line;
        position = end == std::string::npos ? content.size() : end;
    }
    // Lines lost at a thread's end leave no gap in the order, so only the count shows them.
    for (int count : next) EXPECT_EQ(count, kLinesPerThread);
}

// A running program's file cannot be opened for writing (a sharing violation here), which
// stands for a trace file that another writer holds for a while.
class BusyTraceFileTest : public TraceWriterTest {
protected:
    void SetUp() override {
        TraceWriterTest::SetUp();
        std::filesystem::copy_file("/bin/sleep", m_Path);
        std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all);
        // Read before any trace text is sent, as the content that must survive.
        m_Program = ReadWholeFile(m_Path);
        // Sixty seconds far outlasts the one-second retry for a busy file.
        char* argv[] = {m_Path.data(), const_cast<char*>("60"), nullptr};
        ASSERT_EQ(posix_spawn(&m_Child, m_Path.c_str(), nullptr, nullptr, argv, environ), 0);
        TraceInto(m_Path);
    }
    void TearDown() override {
        EndChild();
        TraceWriterTest::TearDown();
    }
    void EndChild() {
        // After the first call m_Child is 0, so TearDown may call again; kill with 0 would signal
        // the test's own process group.
        if (m_Child <= 0) return;
        kill(m_Child, SIGKILL);
        waitpid(m_Child, nullptr, 0);
        m_Child = 0;
    }

    pid_t m_Child = 0;
    std::string m_Program;
};

TEST_F(BusyTraceFileTest, TextForAFileBusyPastTheDeadlineIsDroppedWithoutFailing) {
    TraceMessage("\nlost");
    DetachTraceFile();
    EXPECT_EQ(ReadWholeFile(m_Path), m_Program);
}

TEST_F(BusyTraceFileTest, AFileThatBecomesFreeWithinTheDeadlineGetsTheText) {
    TraceMessage("\nkept");
    // Started before the detach, which blocks in its retries; 20 ms lies well within the
    // one-second deadline.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EndChild();
    });
    DetachTraceFile();
    release.join();
    EXPECT_EQ(ReadWholeFile(m_Path), m_Program + "\r\nkept");
}

}  // namespace
