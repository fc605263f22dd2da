// The parsers on damaged copies of the bundled streams: whatever the damage, every input byte is
// delivered, skipped, cut or left out as a tag exactly once, and nothing reads out of bounds.
#include <gtest/gtest.h>

#include <random>

#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux::test {
namespace {

// Needs a non-empty input, since positions are taken modulo the size. The standard fixes the
// sequence of std::mt19937, so the seed printed by a failing check is enough to rebuild the same
// copy.
Bytes Damage(Bytes b, uint32_t seed) {
    std::mt19937 gen(seed);
    const int nHits = 1 + static_cast<int>(gen() % 40);
    for (int i = 0; i < nHits; ++i) {
        const size_t at = gen() % b.size();
        switch (gen() % 4) {
            case 0:
                b[at] = static_cast<BYTE>(gen());
                break;
            case 1:
                // Removes 0 to 699 bytes, clipped at the end of the copy.
                b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + gen() % 700));
                break;
            case 2:
                b.insert(b.begin() + at, {0x00, 0x00, 0x01, static_cast<BYTE>(gen())});
                break;
            default:
                // 0xFF and a byte with its top four bits set look like the start of an MPEG audio
                // frame, so the audio parser meets false frame starts.
                b.insert(b.begin() + at,
                         {0xFF, static_cast<BYTE>(0xF0 | gen()), static_cast<BYTE>(gen())});
                break;
        }
        // An erase can take the last byte, and the modulo of the next round would then divide by
        // zero.
        if (b.empty()) b.push_back(0);
    }
    // About half the copies also lose their tail. The loss stays below the size, so a copy of 10
    // bytes loses 0 to 9 and keeps at least one.
    if (gen() % 2) b.resize(b.size() - gen() % std::min<size_t>(b.size(), 3000));
    return b;
}

template <class Parser>
LONGLONG AccountedBytes(Parser* pParser, size_t cbBuffer, HRESULT* phr) {
    // The skipped and cut counters are read only after ReadAll has run the parser to its end or to
    // an error, because bytes left out at the end of the stream are known only then. Tag bytes are
    // added by the audio test, as the video parser is not asked for them.
    LONGLONG llDelivered = 0;
    for (const ParsedSample& s : ReadAll(pParser, cbBuffer, phr)) {
        llDelivered += static_cast<LONGLONG>(s.bytes.size());
    }
    return llDelivered + pParser->SkippedBytes() + pParser->CutBytes();
}

TEST(DamagedStreams, VideoAccountsForEveryByte) {
    const Bytes file = ReadFileBytes(SamplePath("testsrc-352x288-25fps.m1v"));
    ASSERT_FALSE(file.empty());
    int nReadToTheEnd = 0;
    for (uint32_t seed = 0; seed < 60; ++seed) {
        const Bytes damaged = Damage(file, seed);
        CMemoryByteSource source(damaged.data(), damaged.size());
        // The window grows with the seed from 4096 to 9819 bytes, and the sample buffer from 1000
        // to 20529, so the damage meets different block and piece boundaries.
        CMpeg1VideoParser parser(&source, 4096 + seed * 97);
        if (FAILED(parser.Open())) {
            continue;
        }
        HRESULT hr = E_FAIL;
        const LONGLONG llAccounted = AccountedBytes(&parser, 1000 + seed * 331, &hr);
        if (hr == S_FALSE) {
            ++nReadToTheEnd;
            EXPECT_EQ(llAccounted, static_cast<LONGLONG>(damaged.size())) << "seed " << seed;
        } else {
            // Video may stop with an error after a good Open, but then the error must carry a
            // text. The byte count is checked only for copies read to their end.
            EXPECT_TRUE(FAILED(hr)) << "seed " << seed;
            EXPECT_NE(parser.Error().Text()[0], '\0') << "seed " << seed;
        }
    }
    // Damage rarely hits the first sequence header: most copies must have been read through.
    EXPECT_GT(nReadToTheEnd, 40);
}

TEST(DamagedStreams, AudioAccountsForEveryByte) {
    for (const char* name : {"sine-48k-stereo-192k.mp2", "sine-44k1-stereo-128k.mp3"}) {
        const Bytes file = ReadFileBytes(SamplePath(name));
        ASSERT_FALSE(file.empty()) << name;
        int nOpened = 0;
        for (uint32_t seed = 0; seed < 60; ++seed) {
            const Bytes damaged = Damage(file, seed);
            CMemoryByteSource source(damaged.data(), damaged.size());
            CMpegAudioParser parser(&source, 8192 + seed * 101);
            if (FAILED(parser.Open())) {
                continue;
            }
            ++nOpened;
            HRESULT hr = E_FAIL;
            const LONGLONG llAccounted = AccountedBytes(&parser, 300 + seed * 67, &hr);
            // Unlike video, audio that has opened must reach the end of the stream: damage there
            // may cost bytes, not the rest of the file.
            EXPECT_EQ(hr, S_FALSE) << name << " seed " << seed;
            EXPECT_EQ(llAccounted + parser.TagBytes(), static_cast<LONGLONG>(damaged.size()))
                << name << " seed " << seed;
            EXPECT_GT(parser.FrameCount(), 0u) << name << " seed " << seed;
        }
        EXPECT_GT(nOpened, 40) << name;
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test
