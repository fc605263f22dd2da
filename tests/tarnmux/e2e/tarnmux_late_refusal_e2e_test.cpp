// An input that turns out not to be muxable only part way through (an MPEG-2 sequence after
// MPEG-1 pictures) is refused like one found out at once: exit 2, its name, no output file.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarnmux_e2e {
namespace {

namespace fixtures = tarn::tarnmux::test;

TEST(TarnmuxLateRefusal, AnMpeg2SequenceLaterInTheInputExitsWithTwoAndWritesNothing) {
    tarn::testing::ScopedTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    Bytes video = fixtures::SequenceHeader();
    fixtures::Append(&video, fixtures::GopHeader(true));
    fixtures::Append(&video, fixtures::Picture(0, 1));
    fixtures::Append(&video, fixtures::SequenceHeader());
    fixtures::Append(&video, fixtures::SequenceExtension());
    fixtures::Append(&video, fixtures::GopHeader(true));
    fixtures::Append(&video, fixtures::Picture(0, 1));
    const std::string input = dir.Path() + "/late.m1v";
    const std::string output = dir.Path() + "/out.mpg";
    WriteBytes(input, video);

    const ProcessResult run = RunTarnmux({"-o", output, input}, dir.Path());
    EXPECT_EQ(2, run.nExitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, "tarnmux: " + input + ": MPEG-2 video")) << run.err;
    EXPECT_FALSE(Exists(output));
    for (const std::string& path : dir.Files()) {
        EXPECT_EQ(std::string::npos, path.find("/out")) << path;
    }
}

}  // namespace
}  // namespace tarnmux_e2e
