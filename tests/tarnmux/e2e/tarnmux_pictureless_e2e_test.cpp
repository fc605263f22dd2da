// Video inputs whose bytes hold headers but no picture: alone they give nothing to mux, and
// behind the last picture they are left out with words that fit video.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarnmux_e2e {
namespace {

namespace fixtures = tarn::tarnmux::test;

// Builds MPEG-1 video files from header and picture fixtures in a temporary directory, runs
// tarnmux on them as a program, and checks the exit code, the text on standard error and the files
// left behind. One test gives an input without a picture and expects a refusal; the other ends a
// one-picture stream with a further GOP header and expects success with a warning.
class TarnmuxPicturelessVideo : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running; with an empty directory name,
    // Path("out.mpg") would be "/out.mpg".
    void SetUp() override { ASSERT_FALSE(m_Dir.Path().empty()); }
    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    ProcessResult Tarnmux(const std::vector<std::string>& args) {
        return RunTarnmux(args, m_Dir.Path());
    }

    tarn::testing::ScopedTempDir m_Dir;
};

TEST_F(TarnmuxPicturelessVideo, AnInputWithoutAPictureIsRefusedAndNothingIsWritten) {
    Bytes headers = fixtures::SequenceHeader();
    fixtures::Append(&headers, fixtures::GopHeader(true));
    WriteBytes(Path("headers.m1v"), headers);
    // The second pass adds a real audio file: the refusal must hold even when another input could
    // be muxed.
    for (const bool bWithAudio : {false, true}) {
        SCOPED_TRACE(bWithAudio);
        std::vector<std::string> args = {"-o", Path("out.mpg"), Path("headers.m1v")};
        if (bWithAudio) args.push_back(SamplePath("sine-48k-stereo-192k.mp2"));
        const ProcessResult run = Tarnmux(args);
        EXPECT_EQ(2, run.nExitCode) << run.err;
        EXPECT_TRUE(Contains(
            run.err, "tarnmux: " + Path("headers.m1v") + ": cannot be muxed: it holds no picture"))
            << run.err;
        EXPECT_FALSE(Exists(Path("out.mpg")));
        // Matches more than out.mpg, so a partial output under a longer name that starts with
        // "out" fails too.
        for (const std::string& path : m_Dir.Files()) {
            EXPECT_EQ(std::string::npos, path.find("/out")) << path;
        }
    }
}

TEST_F(TarnmuxPicturelessVideo, HeadersBehindTheLastPictureAreLeftOutWithAVideoWarning) {
    Bytes video = fixtures::SequenceHeader();
    fixtures::Append(&video, fixtures::GopHeader(true));
    fixtures::Append(&video, fixtures::Picture(0, 1));
    // Kept apart from the video because its size is the byte count expected in the warning.
    const Bytes trailer = fixtures::GopHeader(true);
    fixtures::Append(&video, trailer);
    WriteBytes(Path("trailer.m1v"), video);
    const ProcessResult run = Tarnmux({"-q", "-o", Path("out.mpg"), Path("trailer.m1v")});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, Path("trailer.m1v") +
                                      ": warning: " + std::to_string(trailer.size()) +
                                      " bytes after the last picture hold no picture"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "frame is cut short")) << run.err;
}

}  // namespace
}  // namespace tarnmux_e2e
