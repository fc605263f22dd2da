/*
 * Checks that several processes can append to one trace file without tearing, losing or reordering
 * their own lines. The parent sets path and flags, forks the children and waits for them; each
 * child traces numbered lines and detaches at intervals to force writes. The parent then cuts the
 * file at its line breaks and follows a separate line counter for each process, as lines of
 * different processes may mix freely.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/trace/trace_file_fixture.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kLinesPerProcess = 4000;
// Each detach writes the pending lines: many appends per process, at once with the others'.
constexpr int kLinesPerFlush = 40;

// In a forked child, which has not attached to a writer before: its own process, its own
// writer, the same file.
[[noreturn]] void TraceLinesAndExit(int nProcess) {
    for (int i = 0; i < kLinesPerProcess; ++i) {
        TraceMessage("\nprocess %d line %d of a line long enough to be cut end", nProcess, i);
        if ((i + 1) % kLinesPerFlush == 0) DetachTraceFile();
    }
    // 4000 is a multiple of 40, so lines are pending here only if the constants change.
    DetachTraceFile();
    // Ends the child without exit handlers; if it returned, it would go on in the parent's loop
    // and fork children of its own.
    std::_Exit(0);
}

class TraceProcessesTest : public TraceFileTest {};

TEST_F(TraceProcessesTest, LinesOfSeveralProcessesTracingIntoOneFileAllArriveWhole) {
    const std::string path = Path("TarnTrace.txt");
    // Has to come before the forks, as the children inherit path and flags from the parent's
    // memory.
    TraceInto(path);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) TraceLinesAndExit(p);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string content = ReadWholeFile(path);
    ASSERT_EQ(content.rfind(kUtf8Mark, 0), 0u) << "the file starts with one byte order mark";
    std::vector<int> next(kProcesses, 0);
    std::vector<int> count(kProcesses, 0);
    int broken = 0;
    int outOfOrder = 0;
    for (size_t position = 3; position < content.size();) {
        // A line begins with its own CRLF, so the search for the next one starts two characters
        // further on.
        size_t end = content.find("\r\n", position + 2);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(position, end - position);
        int nProcess = -1;
        int index = -1;
        char tail[4] = {};
        // A line cut to "cut en" still yields three items, hence the comparison of the tail with
        // "end".
        if (std::sscanf(line.c_str(),
                        "\r\nprocess %d line %d of a line long enough to be cut %3s", &nProcess,
                        &index, tail) != 3 ||
            std::string(tail) != "end" || nProcess < 0 || nProcess >= kProcesses) {
            if (++broken <= 5) ADD_FAILURE() << "not a whole line: " << line;
        } else {
            if (index != next[nProcess] && ++outOfOrder <= 5) {
                ADD_FAILURE() << "process " << nProcess << ": line " << index << " after "
                              << next[nProcess] - 1;
            }
            // Continues from the line just seen, so a single gap is reported once and not for each
            // line after it.
            next[nProcess] = index + 1;
            ++count[nProcess];
        }
        position = end;
    }
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(outOfOrder, 0);
    for (int p = 0; p < kProcesses; ++p) {
        // Lines missing at the end of a process's output leave no gap in the order and show only
        // in the count.
        EXPECT_EQ(count[p], kLinesPerProcess) << "lines of process " << p;
    }
}

}  // namespace
