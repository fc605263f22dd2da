/*
 * Drives WriteTraceFileText against real files in a scratch directory and checks what one flush
 * leaves behind: the file made or extended, the UTF-8 mark, the permissions and the path the
 * writer then holds. Tests go through the fixture's Write, which passes a path buffer and a
 * redirect flag that the call may change; the flag carries over to the next Write of the same
 * test. Text without a usable place to go is dropped, and the tests then check that nothing nearby
 * was touched.
 */
#include "trace/output/trace_file_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/trace/trace_file_fixture.h"

namespace {

class TraceFileOutputTest : public TraceFileTest {
protected:
    // Writes text to path the way one flush does; returns the path as the writer then holds it.
    std::string Write(const std::string& path, const std::string& text) {
        const std::wstring wide = WidePath(path);
        // The terminator is copied too, so the path must be shorter than MAX_PATH, the size of the
        // member buffer.
        std::wmemcpy(m_szPath, wide.c_str(), wide.size() + 1);
        WriteTraceFileText(m_szPath, &m_bRedirect, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size()));
        const std::wstring now(m_szPath);
        return {now.begin(), now.end()};
    }

    WCHAR m_szPath[MAX_PATH] = {};
    // While true, a directory at the path is answered by moving to a file inside it, which clears
    // the flag.
    bool m_bRedirect = true;
};

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST_F(TraceFileOutputTest, AnEmptyFileGetsTheMarkOnceAndIsTheOwnersAlone) {
    const std::string path = Path("TarnTrace.txt");
    Write(path, "\r\nabc");
    Write(path, "\r\ndef");
    EXPECT_EQ(ReadWholeFile(path), std::string(kUtf8Mark) + "\r\nabc\r\ndef");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TraceFileOutputTest, AFileWithContentIsAppendedToWithoutAMark) {
    const std::string path = Path("TarnTrace.txt");
    WriteFile(path, "earlier");
    Write(path, "\r\nlater");
    EXPECT_EQ(ReadWholeFile(path), "earlier\r\nlater");
}

TEST_F(TraceFileOutputTest, MissingDirectoriesAboveTheFileAreMade) {
    const std::string path = Path("state/tarn/TarnTrace.txt");
    Write(path, "abc");
    EXPECT_EQ(ReadWholeFile(path), std::string(kUtf8Mark) + "abc");
}

TEST_F(TraceFileOutputTest, ADirectoryAtThePathTakesTheFileOfTheSameName) {
    const std::string place = Path("TarnTrace.txt");
    ASSERT_TRUE(std::filesystem::create_directory(place));
    const std::string redirected = place + "/TarnTrace.txt";
    EXPECT_EQ(Write(place, "first"), redirected);
    EXPECT_FALSE(m_bRedirect);
    // Later flushes go to the new place without trying the old one.
    Write(redirected, "second");
    EXPECT_EQ(ReadWholeFile(redirected), std::string(kUtf8Mark) + "firstsecond");
}

TEST_F(TraceFileOutputTest, OnceRedirectedAFailingOpenDropsTheText) {
    const std::string place = Path("TarnTrace.txt");
    ASSERT_TRUE(std::filesystem::create_directory(place));
    // Stands for a writer that has already moved once: a directory at the path is now just a
    // failed open.
    m_bRedirect = false;
    EXPECT_EQ(Write(place, "lost"), place);
    EXPECT_TRUE(std::filesystem::is_empty(place));
}

TEST_F(TraceFileOutputTest, AnUnwritablePathDropsTheText) {
    const std::string plainFile = Path("plain");
    WriteFile(plainFile, "unchanged");
    // A plain file cannot serve as a parent directory, so neither the directory nor the trace file
    // can be made.
    Write(plainFile + "/TarnTrace.txt", "lost");
    Write("", "lost");
    EXPECT_EQ(ReadWholeFile(plainFile), "unchanged");
    EXPECT_TRUE(std::filesystem::is_regular_file(plainFile));
}

TEST_F(TraceFileOutputTest, AnotherUsersLinkAtThePathIsNeverFollowed) {
    const std::string target = Path("victim");
    const std::string missing = Path("missing");
    const std::string directory = Path("directory");
    WriteFile(target, "secret");
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    // Following the link would append to the first target, create the second, or put a redirected
    // file into the third.
    for (const std::string& pointsAt : {target, missing, directory}) {
        SCOPED_TRACE(pointsAt);
        const std::string link = Path("TarnTrace.txt");
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pointsAt, link);
        // Set in each round, so the link to a directory is met with redirection still allowed.
        m_bRedirect = true;
        EXPECT_EQ(Write(link, "planted"), link);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    EXPECT_EQ(ReadWholeFile(target), "secret");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

}  // namespace
