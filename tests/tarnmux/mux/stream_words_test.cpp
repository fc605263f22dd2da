// The words the summary and the progress line use for formats, times and rates.
#include <gtest/gtest.h>

#include "apps/tarnmux/mux/progress_line.h"
#include "muxing/graph/stream_description.h"

namespace tarn::tarnmux {
namespace {

// Fills format and progress structures by hand and compares the text made from them with the exact
// words a user sees. DescribeVideo and DescribeAudio turn stream formats into a line of the
// summary, the latter with an optional CAudioBitRate that gathers frames. ProgressText depends on
// its MUX_PROGRESS alone, so no file or clock is needed. Rates are given as fractions or in plain
// units, and rounding is part of what is checked: 30000/1001 is 29.97003 and shows as 29.97, while
// 24000/1001 is 23.97602 and keeps three decimals.
TEST(StreamDescription, VideoShowsSizeAndFrameRate) {
    struct Case {
        ULONG uNum, uDen;
        const char* pszText;
    };
    for (const Case& c : {Case{25, 1, "MPEG-1 video 352x288 25 fps"},
                          Case{30000, 1001, "MPEG-1 video 352x288 29.97 fps"},
                          Case{24000, 1001, "MPEG-1 video 352x288 23.976 fps"}}) {
        Mpeg1VideoFormat format;
        format.header.uWidth = 352;
        format.header.uHeight = 288;
        format.uFrameRateNum = c.uNum;
        format.uFrameRateDen = c.uDen;
        EXPECT_EQ(c.pszText, DescribeVideo(format));
    }
}

TEST(StreamDescription, AudioShowsVersionLayerRateModeAndBitRate) {
    struct Case {
        MpegAudioVersion version;
        unsigned uLayer;
        ULONG uRate;
        MpegAudioMode mode;
        ULONG uBitRate;
        const char* pszText;
    };
    // The sample rates cover none, one and two decimals in kHz: 48000 gives 48, 44100 gives 44.1
    // and 22050 gives 22.05.
    const Case cases[] = {
        {MpegAudioVersion::Mpeg1, 2, 48000, MpegAudioMode::Stereo, 192000,
         "MPEG-1 Layer II 48 kHz stereo 192 kb/s"},
        {MpegAudioVersion::Mpeg1, 3, 44100, MpegAudioMode::JointStereo, 128000,
         "MPEG-1 Layer III 44.1 kHz joint stereo 128 kb/s"},
        {MpegAudioVersion::Mpeg2, 3, 22050, MpegAudioMode::Mono, 64000,
         "MPEG-2 Layer III 22.05 kHz mono 64 kb/s"},
        {MpegAudioVersion::Mpeg1, 1, 32000, MpegAudioMode::DualChannel, 384000,
         "MPEG-1 Layer I 32 kHz dual channel 384 kb/s"},
    };
    for (const Case& c : cases) {
        MpegAudioFormat format;
        format.header.version = c.version;
        format.header.uLayer = c.uLayer;
        format.header.uSampleRate = c.uRate;
        format.header.mode = c.mode;
        format.header.uBitRate = c.uBitRate;
        EXPECT_EQ(c.pszText, DescribeAudio(format));
    }
}

TEST(StreamDescription, VariableBitRateAudioShowsTheAverageOfAllFrames) {
    MpegAudioFormat format;
    format.header.uLayer = 3;
    format.header.uSampleRate = 44100;
    format.header.mode = MpegAudioMode::JointStereo;
    // Neither frame below has this rate, so the text shows whether the header or the gathered
    // frames supplied the number.
    format.header.uBitRate = 32000;
    // Two frames of 1152 samples at 44.1 kHz, of 160 and 40 kb/s.
    MpegAudioHeader frame = format.header;
    frame.uSamplesPerFrame = 1152;
    CAudioBitRate rate;
    frame.uBitRate = 160000;
    frame.cbFrame = 522;
    rate.Add(frame);
    EXPECT_EQ("MPEG-1 Layer III 44.1 kHz joint stereo 32 kb/s", DescribeAudio(format, &rate))
        << "one rate is no VBR";
    frame.uBitRate = 40000;
    frame.cbFrame = 130;
    rate.Add(frame);
    // (522 + 130) bytes × 8 over 2 × 1152 / 44100 s.
    EXPECT_EQ("MPEG-1 Layer III 44.1 kHz joint stereo VBR, average 99.8 kb/s",
              DescribeAudio(format, &rate));
}

TEST(ProgressText, PercentMediaTimeRateAndTimeLeft) {
    MUX_PROGRESS progress;
    progress.llBytesRead = 25'000'000;
    progress.llBytesTotal = 100'000'000;
    progress.rtMedia = 754'000'000;  // 75.4 s
    progress.dElapsedSeconds = 2.5;
    // 25 MB in 2.5 s is 10 MB/s, and the remaining 75 MB need 7.5 s, shown as 8. Media time counts
    // units of 100 ns.
    EXPECT_EQ(" 25% read, media 0:01:15.4, 10.0 MB/s, 0:00:08 left", ProgressText(progress));
}

TEST(ProgressText, WithoutAKnownTotalShowsTheBytesRead) {
    MUX_PROGRESS progress;
    // llBytesTotal keeps its default here, so neither a percentage nor a time left can be worked
    // out, and both are left out.
    progress.llBytesRead = 3'500'000;
    progress.rtMedia = 36'000'000'000;  // one hour
    progress.dElapsedSeconds = 1.0;
    EXPECT_EQ("3.5 MB read, media 1:00:00.0, 3.5 MB/s", ProgressText(progress));
}

TEST(ProgressText, NeverPassesAHundredPercentNorANegativeTimeLeft) {
    MUX_PROGRESS progress;
    progress.llBytesRead = 120;  // a file that grew while it was read
    progress.llBytesTotal = 100;
    progress.dElapsedSeconds = 1.0;
    const std::string text = ProgressText(progress);
    // Unclamped, 120 of 100 bytes would read as 120%, with -20 bytes still to go.
    EXPECT_TRUE(text.starts_with("100% read")) << text;
    EXPECT_NE(text.find("0:00:00 left"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarn::tarnmux
