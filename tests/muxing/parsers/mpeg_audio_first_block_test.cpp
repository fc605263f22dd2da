#include <gtest/gtest.h>

#include "muxing/parsers/mpeg_audio_parser.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux::test {
namespace {

// The first frame must not depend on where the first read block ends: a frame whose successor
// lies just past the block is not confirmed yet, and frames of another stream found inside it
// instead would be junk taken for audio. The parser opens at the same frame as with the whole
// input in view, or refuses.
TEST(MpegAudioFirstBlock, AFrameCutByTheBlocksEndIsNotPassedOverForSyncsInsideIt) {
    constexpr size_t kBlock = CMpegAudioParser::kLookahead;
    const AudioFields stream;  // layer II, 48 kHz, 192 kb/s: 576-byte frames
    const AudioFields inside{.uBitRateIndex = 1, .uSampleRateIndex = 2};  // 144-byte frames
    Bytes bytes(kBlock - 500, 0x00);
    const size_t iFirst = bytes.size();
    for (int n = 0; n < 4; ++n) Append(&bytes, AudioFrame(stream, 576, static_cast<BYTE>(n)));
    // Three frames of another stream inside the first one's body, all before the block's end.
    for (int n = 0; n < 3; ++n) {
        const Bytes frame = AudioFrame(inside, 144, static_cast<BYTE>(n));
        std::copy(frame.begin(), frame.end(), bytes.begin() + iFirst + 40 + 144 * n);
    }

    CMemoryByteSource whole(bytes.data(), bytes.size());
    CMpegAudioParser wholeParser(&whole);
    ASSERT_EQ(wholeParser.Open(), S_OK);
    ASSERT_EQ(wholeParser.SkippedBytes(), static_cast<LONGLONG>(iFirst));

    CMemoryByteSource blocks(bytes.data(), bytes.size());
    CMpegAudioParser blockParser(&blocks, kBlock);
    const HRESULT hr = blockParser.Open();
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(blockParser.SkippedBytes(), static_cast<LONGLONG>(iFirst));
        EXPECT_TRUE(blockParser.Format().header.SameStream(wholeParser.Format().header));
    } else {
        EXPECT_EQ(hr, VFW_E_INVALID_FILE_FORMAT);
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test
