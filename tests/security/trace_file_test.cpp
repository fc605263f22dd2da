/*
 * Checks what WriteTraceFileText does when something already exists at the path it is given. Each
 * test puts a FIFO or a file at the path in a temporary directory, sends text through Write and
 * then reads back what arrived there. A FIFO and a file owned by another user must receive
 * nothing, while the user's own file keeps its content and gets the new text at its end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scoped_temp_dir.h"
#include "trace/output/trace_file_output.h"

namespace {

// The trace file may be set to a place others can write to: what they left at its name must
// not receive the process's trace text.
class TraceFileTarget : public ::testing::Test {
protected:
    void Write(const std::string& path, const std::string& text) {
        // Widens byte by byte, which keeps an ASCII path intact.
        const std::wstring wide(path.begin(), path.end());
        // The extra character is the terminating null, so a path may have at most MAX_PATH - 1
        // characters.
        std::wmemcpy(m_szPath, wide.c_str(), wide.size() + 1);
        bool bRedirect = true;
        WriteTraceFileText(m_szPath, &bRedirect, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size()));
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    tarn::testing::ScopedTempDir m_Dir;
    WCHAR m_szPath[MAX_PATH] = {};
};

TEST_F(TraceFileTarget, AFifoAtThePathGetsNoText) {
    const std::string path = m_Dir.Path() + "/TarnTrace.txt";
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    // Another user's reader, waiting at the pipe.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Write(path, "\nsecret decision");
    char buffer[64];
    // With no data in the pipe, read gives 0 when no writer has it open and -1 when one does, so
    // both count as no text.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);
}

TEST_F(TraceFileTarget, AnotherUsersFileAtThePathGetsNoText) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const std::string path = m_Dir.Path() + "/TarnTrace.txt";
    std::ofstream(path, std::ios::binary) << "planted\n";
    // chmod is not subject to the umask, so the mode bits really do let everyone write and only
    // the owner sets this file apart.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    Write(path, "\nsecret decision");
    EXPECT_EQ(Contents(path), "planted\n");
}

TEST_F(TraceFileTarget, TheUsersOwnFileIsAppendedTo) {
    const std::string path = m_Dir.Path() + "/TarnTrace.txt";
    std::ofstream(path, std::ios::binary) << "earlier\n";
    Write(path, "\nnext");
    EXPECT_EQ(Contents(path), "earlier\n\nnext");
}

}  // namespace
