/*
 * Checks how a stream's kind is told from its opening bytes. DetectStreamKind sorts elementary
 * streams into video, audio or unknown, and is also told whether the bytes reach the end of the
 * input. DetectPackStream looks for a pack start code at the very front and tells the system
 * stream layouts apart. Both are fed small streams built by VideoStart and AudioFrames, and the
 * first also gets bundled samples and random data.
 */
#include "muxing/parsers/stream_detection.h"

#include <gtest/gtest.h>

#include "muxing/parsers/system_stream_detection.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux::test {
namespace {

Bytes VideoStart(bool bMpeg2) {
    Bytes b = SequenceHeader();
    // A sequence extension (start code B5) right after the sequence header is what makes the video
    // MPEG-2.
    if (bMpeg2) Append(&b, {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
    Append(&b, GopHeader(true));
    Append(&b, Picture(0, 1));
    return b;
}

Bytes AudioFrames(int n, const AudioFields& f = {}, size_t cb = 576) {
    Bytes b;
    for (int i = 0; i < n; ++i) Append(&b, AudioFrame(f, cb, static_cast<BYTE>(i)));
    return b;
}

TEST(StreamDetection, TellsKindsByContent) {
    AudioFields free;
    free.uBitRateIndex = 0;
    Bytes stuffed = {0x00, 0x00, 0x00};
    Append(&stuffed, VideoStart(false));
    // The size of 20 leaves out the ten header bytes, so the tag ends at 30, where the first frame
    // must be found.
    Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0xFF);
    Append(&tagged, AudioFrames(3));
    Bytes twoThenJunk = AudioFrames(2);
    Append(&twoThenJunk, RandomBytes(2000, 5));
    Bytes oneWithTag = AudioFrames(1);
    oneWithTag.insert(oneWithTag.end(), {'T', 'A', 'G'});
    oneWithTag.resize(576 + 128, 0x20);
    Bytes mixedRates = AudioFrames(2);
    AudioFields at44k;
    at44k.uSampleRateIndex = 0;
    // 144 * 192,000 / 44,100 rounds down to 626. The frame is well formed and stands where the
    // second one ends, so only its sample rate breaks the run.
    Append(&mixedRates, AudioFrame(at44k, 626));
    struct Case {
        const char* name;
        Bytes bytes;
        bool bAtEnd;
        StreamKind kind;
    };
    // Three matching frames in a row are enough in the middle of an input, two are not. A single
    // frame counts only when bAtEnd is set and it accounts for the input up to a closing tag. A
    // pack start code yields Unknown here, since DetectPackStream is the one to name it.
    const Case cases[] = {
        {"bundled video", ReadFileBytes(SamplePath("testsrc-352x288-25fps.m1v")), true,
         StreamKind::Mpeg1Video},
        {"bundled layer II", ReadFileBytes(SamplePath("sine-48k-stereo-192k.mp2")), true,
         StreamKind::MpegAudio},
        {"bundled layer III", ReadFileBytes(SamplePath("sine-44k1-stereo-128k.mp3")), true,
         StreamKind::MpegAudio},
        {"video after zero stuffing", stuffed, true, StreamKind::Mpeg1Video},
        {"MPEG-2 video, for its parser to refuse", VideoStart(true), true, StreamKind::Mpeg1Video},
        {"three frames after ID3v2", tagged, false, StreamKind::MpegAudio},
        {"free format, for its parser to refuse", AudioFrames(4, free, 500), false,
         StreamKind::MpegAudio},
        {"one frame that is the whole input, with ID3v1", oneWithTag, true, StreamKind::MpegAudio},
        {"one frame of a longer input", AudioFrames(1), false, StreamKind::Unknown},
        {"two frames, then junk", twoThenJunk, false, StreamKind::Unknown},
        {"sample rate changes", mixedRates, false, StreamKind::Unknown},
        {"system stream",
         {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01},
         true,
         StreamKind::Unknown},
        {"random bytes", RandomBytes(65536, 3), false, StreamKind::Unknown},
        {"empty", {}, true, StreamKind::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectStreamKind(c.bytes.data(), c.bytes.size(), c.bAtEnd), c.kind) << c.name;
    }
}

TEST(StreamDetection, RandomBytesAreNeverTakenForAStream) {
    // Frame sync alone shows up in random data every few hundred bytes; here every input even
    // opens with a valid-looking layer III header.
    for (uint32_t seed = 0; seed < 1000; ++seed) {
        // bAtEnd is true below, the setting under which a single frame can be enough, so chance
        // matches have the best opportunity to pass. The seed in the message reproduces a failing
        // input.
        Bytes b = RandomBytes(8192, seed);
        b[0] = 0xFF;
        b[1] = 0xFB;
        ASSERT_EQ(DetectStreamKind(b.data(), b.size(), true), StreamKind::Unknown)
            << "seed " << seed;
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test

namespace tarn::tarnmux::test {
namespace {

TEST(PackStreamDetection, APackStartCodeFirstMakesASystemStreamWhateverFollows) {
    struct Case {
        Bytes bytes;
        PackStreamKind kind;
    };
    // A 12-byte MPEG-1 pack header with a complete video start behind it: the sequence header
    // further on must not turn the result into video.
    Bytes videoAfterPack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x03};
    Append(&videoAfterPack, VideoStart(false));
    // The byte after the start code decides the layout: top bits 0010, as in 0x21, mean MPEG-1,
    // and 01, as in 0x44, mean MPEG-2. With 0x00, or with no byte left, it is still a pack but of
    // unknown layout. Empty input must give None without a byte being read.
    const Case cases[] = {
        {videoAfterPack, PackStreamKind::Mpeg1System},
        {{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01}, PackStreamKind::Mpeg2Program},
        {{0x00, 0x00, 0x01, 0xBA, 0x00}, PackStreamKind::UnknownPack},
        {{0x00, 0x00, 0x01, 0xBA}, PackStreamKind::UnknownPack},
        {VideoStart(false), PackStreamKind::None},
        {AudioFrames(3), PackStreamKind::None},
        // Only the first bytes tell: a pack later on is the video parser's to warn about.
        {{0x00, 0x00, 0x00, 0x01, 0xBA, 0x21}, PackStreamKind::None},
        {{}, PackStreamKind::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectPackStream(c.bytes.data(), c.bytes.size()), c.kind) << c.bytes.size();
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test
