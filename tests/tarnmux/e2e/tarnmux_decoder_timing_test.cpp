// Decoder timing over a table of generated mixes: every frame rate, GOPs of 1 to 60 pictures,
// 0 to 3 B-pictures, open and closed GOPs, CBR and VBR video, Layer I, II and III at every
// sample rate the multiplexer takes, 1 to 16 streams, from files and from a pipe. Each stream
// must pass `tarnmux check --strict` (the standard's decoder model finds nothing), come out the
// same bytes on a second run, and carry every input byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarnmux_e2e {
namespace {

namespace fx = tarn::tarnmux::test;

// A picture whose slices cover every macroblock row of the 352x288 default.
fx::Bytes Picture(unsigned uTemporalReference, unsigned uType, size_t cbSlices) {
    // A macroblock is 16 lines high, so 288 lines make 18 rows. Slice numbers start at 1, which is
    // why the loop runs from 1 to 18.
    constexpr unsigned kRows = 18;
    fx::Bytes b = fx::PictureHeader(uTemporalReference, uType);
    for (unsigned uRow = 1; uRow <= kRows; ++uRow) {
        // The bytes are shared evenly and the remainder of the division is dropped. A 60-byte
        // picture would give 60 / 18 = 3 bytes a slice, which the minimum raises to 4.
        fx::Append(&b, fx::Slice(BYTE(uRow), std::max<size_t>(cbSlices / kRows, 4)));
    }
    return b;
}

constexpr double kFrameRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};

// The recipe for one generated video. The defaults give 150 pictures: 6 seconds at 25 fps.
struct VIDEO {
    unsigned uRateCode = 3;  // frame_rate_code 1..8
    int nGop = 12;
    int nBPictures = 2;
    // Takes effect from the second GOP on, and only when there are B-pictures.
    bool bOpenGops = false;
    bool bVbr = false;
    double dSeconds = 6;
    double dBitRate = 1'200'000;
};

// Pictures in coded order, display index by GOP, sized like an encoder's: I-pictures three
// times a P-picture, B-pictures half of one, a VBR stream's sizes swinging with its scenes.
fx::Bytes MakeVideo(const VIDEO& v) {
    // The codes start at 1 and the table at 0. A code outside 1 to 8 would read past the table.
    const double dFps = kFrameRates[v.uRateCode - 1];
    const int nPictures = static_cast<int>(v.dSeconds * dFps);
    // Bytes in an average picture: 1,200,000 / 8 / 25 = 6000 for the defaults.
    const double dAverage = v.dBitRate / 8 / dFps;
    const int nM = v.nBPictures + 1;
    // Weighs a GOP in P-pictures: 3 for the I-picture, then 1 for each P and 0.5 for each B among
    // the rest. The defaults give 3 + 11 * (1/3 + 1/3) = 10.33, so a P-picture gets 6000 * 12 /
    // 10.33, about 6968 bytes. It is an estimate, since the last picture of a GOP becomes an
    // anchor whatever its position.
    const double dWeightSum = 3.0 + (v.nGop - 1) * (1.0 / nM + 0.5 * v.nBPictures / nM);
    const double dP = dAverage * v.nGop / dWeightSum;
    // The field counts units of 2048 bytes and has ten bits, hence the cap of 1023. The buffer
    // holds eight average pictures or four I-pictures, whichever is more: for the defaults
    // max(48000, 83613) / 2048 rounds up to 41.
    const unsigned uVbvUnits = std::min(
        1023u, static_cast<unsigned>(std::ceil(std::max(8 * dAverage, 4 * 3 * dP) / 2048)));
    fx::SequenceFields fields;
    fields.uFrameRateCode = v.uRateCode;
    // The field counts units of 400 bits per second, and all ones declares a variable rate.
    // 1,200,000 gives 3000; rounding up keeps the declared rate from falling below the requested
    // one.
    fields.uBitRateField = v.bVbr ? 0x3FFFF : static_cast<uint32_t>(std::ceil(v.dBitRate / 400));
    fields.uVbvBufferSize = uVbvUnits;
    fx::Bytes out;
    int nDone = 0;
    for (int nGopIndex = 0; nDone < nPictures; ++nGopIndex) {
        // The last GOP is cut to the pictures that remain, so the total is exactly nPictures.
        const int nInGop = std::min(v.nGop, nPictures - nDone);
        // The leading B-pictures of an open GOP refer to the last anchor of the GOP before it, so
        // the first GOP has to be closed.
        const bool bOpen = v.bOpenGops && nGopIndex > 0 && v.nBPictures > 0;
        fx::Append(&out, fx::SequenceHeader(fields));
        fx::Append(&out, fx::GopHeader(!bOpen));
        // Anchors every nM pictures (the first at nM - 1 in an open GOP), and the last picture.
        std::vector<bool> anchor(static_cast<size_t>(nInGop), false);
        // With two B-pictures and 12 pictures, a closed GOP marks 0, 3, 6 and 9, and an open one
        // 2, 5, 8 and 11.
        for (int i = bOpen ? nM - 1 : 0; i < nInGop; i += nM) anchor[static_cast<size_t>(i)] = true;
        // B-pictures are written only once an anchor follows them, so without this a GOP's
        // trailing ones would be lost. In the closed GOP of 12 it adds picture 11.
        anchor[static_cast<size_t>(nInGop - 1)] = true;
        int nPending = 0;  // B-pictures before the next anchor, in display order
        bool bFirstAnchor = true;
        // Walks the GOP in display order but writes it in coded order, each anchor ahead of the
        // B-pictures shown before it. The closed GOP of 12 comes out as 0, 3, 1, 2, 6, 4, 5, 9, 7,
        // 8, 11, 10.
        for (int i = 0; i < nInGop; ++i) {
            if (!anchor[static_cast<size_t>(i)]) {
                ++nPending;
                continue;
            }
            // Turns a weight in P-pictures into bytes, at least 60. The VBR swing is a sine over
            // the picture's place in the whole stream, with a period of four seconds and a factor
            // between 0.4 and 1.6. It reads nDone, which therefore must not advance until the GOP
            // is written.
            auto size = [&](double dUnits, int nDisplay) {
                const double dSwing =
                    v.bVbr ? 1 + 0.6 * std::sin((nDone + nDisplay) * 6.283 / (dFps * 4)) : 1;
                return static_cast<size_t>(std::max(60.0, dUnits * dP * dSwing));
            };
            // The temporal reference is the display index within the GOP, starting again at 0
            // after each GOP header. Picture types are 1 for I, 2 for P and 3 for B.
            fx::Append(&out, Picture(static_cast<unsigned>(i), bFirstAnchor ? 1 : 2,
                                         size(bFirstAnchor ? 3 : 1, i)));
            bFirstAnchor = false;
            for (int b = i - nPending; b < i; ++b) {
                fx::Append(&out, Picture(static_cast<unsigned>(b), 3, size(0.5, b)));
            }
            nPending = 0;
        }
        nDone += nInGop;
    }
    return out;
}

// The recipe for one generated audio stream. The first four fields are codes as the frame header
// holds them, not plain numbers: the defaults mean Layer II at 48 kHz and 192 kb/s.
struct AUDIO {
    unsigned uVersionBits = 3;  // 3 MPEG-1, 2 MPEG-2
    unsigned uLayerBits = 2;    // 3 layer I, 2 layer II, 1 layer III
    unsigned uSampleRateIndex = 1;
    unsigned uBitRateIndex = 10;
    double dSeconds = 6;
};

fx::Bytes MakeAudio(const AUDIO& a) {
    // Kilobits per second, by layer and then by bit rate index. Index 0 would give frames of no
    // bytes, and the tables end at index 14.
    static const unsigned kRates1[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const unsigned kRates2[2][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const unsigned kSampleRates[] = {44100, 48000, 32000};
    const bool bMpeg1 = a.uVersionBits == 3;
    const unsigned uLayer = 4 - a.uLayerBits;
    const unsigned uSampleRate = kSampleRates[a.uSampleRateIndex] / (bMpeg1 ? 1 : 2);
    const unsigned uKbps = bMpeg1 ? kRates1[uLayer - 1][a.uBitRateIndex]
                                  : kRates2[uLayer == 1 ? 0 : 1][a.uBitRateIndex];
    size_t cbFrame = 0;
    unsigned uSamples = 0;
    if (uLayer == 1) {
        cbFrame = (12 * uKbps * 1000 / uSampleRate) * 4;
        uSamples = 384;
    } else if (uLayer == 3 && !bMpeg1) {
        // An MPEG-2 Layer III frame holds half the samples, hence 72 in place of 144: 64 kb/s at
        // 22,050 Hz gives 208 bytes.
        cbFrame = 72 * uKbps * 1000 / uSampleRate;
        uSamples = 576;
    } else {
        cbFrame = 144 * uKbps * 1000 / uSampleRate;
        uSamples = 1152;
    }
    fx::AudioFields fields;
    fields.uVersionBits = a.uVersionBits;
    fields.uLayerBits = a.uLayerBits;
    fields.uSampleRateIndex = a.uSampleRateIndex;
    fields.uBitRateIndex = a.uBitRateIndex;
    // Only whole frames count: 6 * 48000 / 1152 = 250 for the defaults.
    const int nFrames = static_cast<int>(a.dSeconds * uSampleRate / uSamples);
    fx::Bytes out;
    for (int i = 0; i < nFrames; ++i) fx::Append(&out, fx::AudioFrame(fields, cbFrame, BYTE(i)));
    return out;
}

// One row of the test table. The name is a borrowed pointer, so its characters must outlive every
// copy of the row.
struct MIX {
    const char* pszName;
    std::vector<VIDEO> videos;
    std::vector<AUDIO> audios;
    // Sends the first video through standard input, named "-" on the command line. The other
    // inputs stay files.
    bool bVideoFromPipe = false;
};

std::string Label(const ::testing::TestParamInfo<MIX>& info) { return info.param.pszName; }

// GoogleTest calls this to print a parameter; otherwise it would dump the struct's raw bytes.
void PrintTo(const MIX& mix, std::ostream* os) { *os << mix.pszName; }

class TarnmuxDecoderTiming : public ::testing::TestWithParam<MIX> {
protected:
    void SetUp() override { ASSERT_FALSE(m_Dir.Path().empty()); }
    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    ProcessResult Tarnmux(const std::vector<std::string>& args, ProcessOptions options = {}) {
        return RunTarnmux(args, m_Dir.Path(), std::move(options));
    }
    tarn::testing::ScopedTempDir m_Dir;
};

TEST_P(TarnmuxDecoderTiming, TheStreamMeetsTheDecoderModelAndKeepsEveryByte) {
    const MIX& mix = GetParam();
    std::vector<std::string> args = {"-q", "--timing=decoder", "-o", Path("out.mpg")};
    // Holds the videos first and then the audio streams, as on the command line, so audio i is at
    // videos.size() + i.
    std::vector<fx::Bytes> inputs;
    ProcessOptions options;
    for (size_t i = 0; i < mix.videos.size(); ++i) {
        inputs.push_back(MakeVideo(mix.videos[i]));
        const std::string name = Path("v" + std::to_string(i) + ".m1v");
        WriteBytes(name, inputs.back());
        if (i == 0 && mix.bVideoFromPipe) {
            options.stdinPath = name;
            args.push_back("-");
        } else {
            args.push_back(name);
        }
    }
    for (size_t i = 0; i < mix.audios.size(); ++i) {
        inputs.push_back(MakeAudio(mix.audios[i]));
        const std::string name = Path("a" + std::to_string(i) + ".mpa");
        WriteBytes(name, inputs.back());
        args.push_back(name);
    }
    const ProcessResult mux = Tarnmux(args, options);
    ASSERT_EQ(0, mux.nExitCode) << mux.err;
    // Even with -q a warning would appear here, so generated input that the parsers complain about
    // fails the test.
    EXPECT_EQ("", mux.err);
    const ProcessResult check = Tarnmux({"check", "--strict", Path("out.mpg")});
    EXPECT_EQ(0, check.nExitCode) << check.out;

    // Kept in memory because the second run writes over the same path.
    const Bytes first = ReadBytes(Path("out.mpg"));
    ASSERT_EQ(0, Tarnmux(args, options).nExitCode);
    EXPECT_TRUE(first == ReadBytes(Path("out.mpg"))) << "a second run gave other bytes";

    const SYSTEM_STREAM_REPORT report = ReadSystemStream(Path("out.mpg"));
    for (size_t i = 0; i < mix.videos.size(); ++i) {
        EXPECT_TRUE(PayloadOf(report, BYTE(0xE0 + i)) == inputs[i]) << "video " << i;
    }
    for (size_t i = 0; i < mix.audios.size(); ++i) {
        EXPECT_TRUE(PayloadOf(report, BYTE(0xC0 + i)) == inputs[mix.videos.size() + i])
            << "audio " << i;
    }
}

std::vector<MIX> Mixes() {
    std::vector<MIX> mixes;
    const AUDIO layer2;  // 48 kHz, 192 kb/s
    static const char* kRateNames[] = {"23_976", "24", "25", "29_97", "30", "50", "59_94", "60"};
    static std::vector<std::string> names;
    // The rows point into these strings. Growing the vector would move the strings and leave
    // earlier pointers dangling, so room is reserved for more than the 8 + 18 names added below.
    // The vector is static so that the names outlive this function.
    names.reserve(64);
    for (unsigned uCode = 1; uCode <= 8; ++uCode) {
        VIDEO v;
        v.uRateCode = uCode;
        names.push_back(std::string("Fps") + kRateNames[uCode - 1]);
        mixes.push_back({names.back().c_str(), {v}, {layer2}});
    }
    struct GOP {
        const char* pszName;
        int nGop, nB;
        bool bOpen, bVbr;
    };
    const GOP gops[] = {
        {"IntraOnly", 1, 0, false, false},   {"Gop6NoB", 6, 0, false, false},
        {"Gop15OneB", 15, 1, false, false},  {"Gop15ThreeBOpen", 15, 3, true, false},
        {"Gop60TwoBOpen", 60, 2, true, false}, {"Gop60ThreeB", 60, 3, false, false},
        {"VbrGop12TwoB", 12, 2, false, true},  {"VbrGop60ThreeBOpen", 60, 3, true, true},
        {"VbrIntraOnly", 1, 0, false, true},
    };
    for (const GOP& gop : gops) {
        VIDEO v;
        v.nGop = gop.nGop;
        v.nBPictures = gop.nB;
        v.bOpenGops = gop.bOpen;
        v.bVbr = gop.bVbr;
        mixes.push_back({gop.pszName, {v}, {layer2}});
    }
    // Every layer at every sample rate, beside a video.
    static const char* kLayerNames[] = {"", "LayerIII", "LayerII", "LayerI"};
    static const char* kSampleNames[] = {"44k1", "48k", "32k"};
    for (unsigned uVersion : {3u, 2u}) {
        for (unsigned uLayerBits : {3u, 2u, 1u}) {
            for (unsigned uRate = 0; uRate < 3; ++uRate) {
                AUDIO a;
                a.uVersionBits = uVersion;
                a.uLayerBits = uLayerBits;
                a.uSampleRateIndex = uRate;
                // Gives 288, 160 and 128 kb/s for MPEG-1 Layers I, II and III, and 128, 64 and 64
                // for MPEG-2.
                a.uBitRateIndex = uVersion == 3 ? 9 : 8;
                // The name carries the MPEG-1 rate, and "Half" marks the halved one:
                // LayerIIMpeg2At44k1Half runs at 22,050 Hz.
                names.push_back(std::string(kLayerNames[uLayerBits]) +
                                (uVersion == 3 ? "Mpeg1At" : "Mpeg2At") + kSampleNames[uRate] +
                                (uVersion == 3 ? "" : "Half"));
                mixes.push_back({names.back().c_str(), {VIDEO{}}, {a}});
            }
        }
    }
    mixes.push_back({"AudioAlone", {}, {layer2}});
    mixes.push_back({"VideoAlone", {VIDEO{}}, {}});
    mixes.push_back({"VideoFromAPipe", {VIDEO{}}, {layer2}, true});
    {
        // 16 streams: four videos and twelve audio streams of every layer.
        MIX sixteen{"SixteenStreams", {}, {}};
        // Rates of 400, 600, 800 and 1000 kb/s with 0 to 3 B-pictures; only the last video is VBR.
        for (int i = 0; i < 4; ++i) {
            VIDEO v;
            v.dBitRate = 400'000 + 200'000 * i;
            v.nBPictures = i % 4;
            v.bVbr = i == 3;
            sixteen.videos.push_back(v);
        }
        for (int i = 0; i < 12; ++i) {
            AUDIO a;
            a.uLayerBits = 3 - i % 3;
            a.uSampleRateIndex = unsigned(i % 3);
            a.uBitRateIndex = 4 + unsigned(i % 6);
            sixteen.audios.push_back(a);
        }
        mixes.push_back(sixteen);
    }
    return mixes;
}

INSTANTIATE_TEST_SUITE_P(Mixes, TarnmuxDecoderTiming, ::testing::ValuesIn(Mixes()), Label);

}  // namespace
}  // namespace tarnmux_e2e
