// The log callback: the warnings tarnmux prints for an input reach the application in the same
// words, and clean input gives none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/libtarnmux/sample_streams_test.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarn::libtarnmux::test {
namespace {

// Compares the warnings a mux hands to its log callback with the line the tarnmux program prints
// for the same input. Each comparison runs the program first, strips its prefix from the error
// output, and then expects exactly that text from the library. Collect copies each message into
// the vector given as context. The tests also set the log at different moments: before any frame,
// after finishing, and after an open that already had something to report.
void Collect(void* pContext, const char* pszMessage) {
    static_cast<std::vector<std::string>*>(pContext)->push_back(pszMessage);
}

// Adds a helper that muxes whatever m_Streams holds at the time of the call, so a test can damage
// a frame first and then ask for the warnings.
class Warnings : public SampleStreamsTest {
protected:
    // The warnings of a mux of m_Streams into a file.
    std::vector<std::string> MuxWarnings() {
        std::vector<std::string> warnings;
        tarn_mux* mux = nullptr;
        EXPECT_EQ(TARN_MUX_OK, tarn_mux_open_file((m_Dir.Path() + "/out.mpg").c_str(), &mux));
        EXPECT_EQ(TARN_MUX_OK, tarn_mux_set_log(mux, &Collect, &warnings));
        std::string reason;
        EXPECT_EQ(TARN_MUX_OK, PushAll(mux, m_Streams, TimeOrder(m_Streams), &reason)) << reason;
        EXPECT_EQ(TARN_MUX_OK, tarn_mux_finish(mux)) << tarn_mux_reason();
        tarn_mux_close(mux);
        return warnings;
    }
};

TEST_F(Warnings, CleanInputGivesNone) { EXPECT_EQ(std::vector<std::string>{}, MuxWarnings()); }

TEST_F(Warnings, ACutLastPictureIsToldInTarnmuxsWords) {
    // A reference into m_Streams, so the cut reaches both the file written for tarnmux and the
    // later MuxWarnings call.
    Bytes& last = m_Streams[0].frames.back().data;
    last.resize(last.size() / 2);
    // tarnmux's line for the same video: "tarnmux: NAME: warning: ...".
    Bytes video;
    for (const PushFrame& frame : m_Streams[0].frames) {
        video.insert(video.end(), frame.data.begin(), frame.data.end());
    }
    const std::string path = m_Dir.Path() + "/cut.m1v";
    // The stream is a temporary: it is closed, and the file complete, at the end of this
    // statement, before tarnmux reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(video.data()), static_cast<std::streamsize>(video.size()));
    const tarnmux_e2e::ProcessResult run =
        tarnmux_e2e::RunTarnmux({"-q", "-o", m_Dir.Path() + "/tarnmux.mpg", path}, m_Dir.Path());
    ASSERT_EQ(0, run.nExitCode) << run.err;
    const std::string prefix = "tarnmux: " + path + ": ";
    ASSERT_EQ(0u, run.err.find(prefix)) << run.err;
    // Takes the text between the prefix and the first line end: with a prefix of 20 characters and
    // the line end at 60, 40 characters from position 20.
    const std::string words = run.err.substr(prefix.size(), run.err.find('\n') - prefix.size());

    // The library names the stream by number where the program names the file; the rest must
    // match, and no second warning may come.
    EXPECT_EQ(std::vector<std::string>{"stream 0: " + words}, MuxWarnings());
}

TEST_F(Warnings, AreKeptUntilALogIsSet) {
    Bytes& last = m_Streams[0].frames.back().data;
    last.resize(last.size() / 2);
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_file((m_Dir.Path() + "/out.mpg").c_str(), &mux));
    std::string reason;
    ASSERT_EQ(TARN_MUX_OK, PushAll(mux, m_Streams, TimeOrder(m_Streams), &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux));
    std::vector<std::string> warnings;
    // Set only after finishing, so the warning raised while muxing must have been held and is
    // delivered now.
    EXPECT_EQ(TARN_MUX_OK, tarn_mux_set_log(mux, &Collect, &warnings));
    tarn_mux_close(mux);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("is cut short")) << warnings[0];
}

TEST_F(Warnings, AStaleRegistrationIsToldAtOpenInTarnmuxsWords) {
    // Points the second registry into the temporary directory too, before the module is registered
    // and the mux opened.
    setenv("TARN_SYSTEM_REGISTRY", (m_Dir.Path() + "/machine-registry").c_str(), 1);
    // A module registered and then removed.
    const std::string gone = m_Dir.Path() + "/gone/libtarnmpeg1mux.so";
    // copy_file does not create missing directories.
    std::filesystem::create_directories(m_Dir.Path() + "/gone");
    std::filesystem::copy_file(tarnmux_e2e::InstalledModulePath(), gone);
    ASSERT_EQ(0, tarnmux_e2e::RunTarnmux({"register", gone}, m_Dir.Path()).nExitCode);
    // Removed only after registering has succeeded, so the registry entry now names a file that is
    // gone.
    std::filesystem::remove(gone);
    const tarnmux_e2e::ProcessResult run = tarnmux_e2e::RunTarnmux(
        {"-q", "-o", m_Dir.Path() + "/tarnmux.mpg", SamplePath("sine-48k-stereo-192k.mp2")},
        m_Dir.Path());
    ASSERT_EQ(0, run.nExitCode) << run.err;
    ASSERT_EQ(0u, run.err.find("tarnmux: ")) << run.err;
    // 9 is the length of "tarnmux: ". This warning belongs to no input, so no file name follows
    // the prefix.
    const std::string words = run.err.substr(9, run.err.find('\n') - 9);

    std::vector<std::string> warnings;
    tarn_mux* mux = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_file((m_Dir.Path() + "/out.mpg").c_str(), &mux))
        << tarn_mux_reason();
    // The warning arises during the open, before a log can be set, so it arrives here. No stream
    // was added, and the text has no "stream 0: " in front.
    EXPECT_EQ(TARN_MUX_OK, tarn_mux_set_log(mux, &Collect, &warnings));
    tarn_mux_close(mux);
    EXPECT_EQ(std::vector<std::string>{words}, warnings);
}

}  // namespace
}  // namespace tarn::libtarnmux::test
