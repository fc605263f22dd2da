// The start offsets of a system stream's streams: each stream's first PTS less the time of the
// first picture or frame that begins in the packet carrying it, less the smallest of them.
#include "apps/tarnmux/mux/system_stream_input.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/param_name.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/systemstream/stream_builder.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux {
namespace {

namespace fixtures = tarn::tarnmux::test;

constexpr ULONGLONG kTicksPerFrame = 3600;  // 25 fps in 90 kHz ticks
constexpr REFERENCE_TIME Units(ULONGLONG llTicks) {
    return static_cast<REFERENCE_TIME>(llTicks * 1000 / 9);
}

// The headers in front of the first picture, then an open GOP whose I-picture is shown third.
Bytes VideoHeaders() {
    Bytes b = fixtures::SequenceHeader();
    fixtures::Append(&b, fixtures::GopHeader(false));
    return b;
}

Bytes VideoPictures() {
    Bytes b = fixtures::Picture(2, 1);
    fixtures::Append(&b, fixtures::Picture(0, 3));
    fixtures::Append(&b, fixtures::Picture(1, 3));
    fixtures::Append(&b, fixtures::Picture(5, 2));
    return b;
}

Bytes AudioFrames() {
    Bytes b;
    for (int i = 0; i < 6; ++i) fixtures::Append(&b, fixtures::AudioFrame({}, 576, BYTE(i)));
    return b;
}

struct OffsetCase {
    const char* pszName;
    // Video packets: the headers alone in a packet of their own (without a PTS) first, or
    // together with the pictures.
    bool bHeadersApart;
    std::optional<ULONGLONG> llVideoPts;
    std::optional<ULONGLONG> llAudioPts;
    REFERENCE_TIME rtVideoOffset;
    REFERENCE_TIME rtAudioOffset;
};

// The I-picture is the third shown (two frames, 7200 ticks, 0.08 s in).
const OffsetCase kCases[] = {
    {"streams that start together", false, 2 * kTicksPerFrame, 0, 0, 0},
    {"audio that starts 0.4 s later", false, 2 * kTicksPerFrame, 36000, 0, Units(36000)},
    {"video that starts 0.2 s later", false, 2 * kTicksPerFrame + 18000, 0, Units(18000), 0},
    {"a PTS in the packet where the picture header lies", true, 2 * kTicksPerFrame + 9000, 9000, 0,
     0},
    {"audio without a PTS", false, 2 * kTicksPerFrame + 9000, std::nullopt, 0, 0},
};

class SystemStreamOffsetTest : public ::testing::TestWithParam<OffsetCase> {
protected:
    std::string Write(const Bytes& bytes) {
        const std::string path = m_Dir.Path() + "/in.mpg";
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(file.good());
        return path;
    }

    tarn::testing::ScopedTempDir m_Dir;
};

TEST_P(SystemStreamOffsetTest, EachStreamKeepsItsStartOffset) {
    const OffsetCase& c = GetParam();
    CStreamBuilder builder;
    builder.Pack(0).SystemHeader(1, 1, {{0xE0, 1, 46}, {0xC0, 0, 32}});
    const Bytes headers = VideoHeaders();
    Bytes pictures = VideoPictures();
    if (c.bHeadersApart) {
        builder.Packet({0xE0, headers});
    } else {
        pictures.insert(pictures.begin(), headers.begin(), headers.end());
    }
    builder.Packet({0xE0, pictures, 0, std::nullopt, 0, c.llVideoPts});
    builder.Packet({0xC0, AudioFrames(), 0, std::nullopt, 0, c.llAudioPts});
    builder.EndCode();

    std::vector<std::unique_ptr<CMuxInput>> inputs;
    SYSTEM_STREAM_INPUT file;
    std::string reason;
    ASSERT_EQ(S_OK, OpenSystemStreamInputs(Write(builder.Data()), nullptr, &inputs, &file, &reason))
        << reason;
    ASSERT_EQ(2u, inputs.size());
    EXPECT_EQ(std::optional<BYTE>(0xE0), inputs[0]->SourceStreamId());
    EXPECT_EQ(std::optional<BYTE>(0xC0), inputs[1]->SourceStreamId());
    EXPECT_EQ(c.rtVideoOffset, inputs[0]->TimeOffset());
    EXPECT_EQ(c.rtAudioOffset, inputs[1]->TimeOffset());
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemStreamOffsetTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                             return tarn::testing::CaseName(param.param.pszName);
                         });

}  // namespace
}  // namespace tarn::tarnmux
