// An input's kind comes from its content; a known file name extension still names the kind when
// the first bytes do not (bytes in front of the first header), so the parser skips them or
// refuses the input with its own reason.
#include "muxing/graph/mux_input.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scoped_temp_dir.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux {
namespace {

namespace fixtures = tarn::tarnmux::test;
using fixtures::Bytes;

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

// Bytes that are neither a start code nor an audio frame sync.
Bytes Junk(size_t cb) { return Bytes(cb, 0x5A); }

Bytes VideoStream() {
    Bytes stream = fixtures::SequenceHeader();
    fixtures::Append(&stream, fixtures::GopHeader(true));
    fixtures::Append(&stream, fixtures::Picture(0, 1));
    fixtures::Append(&stream, fixtures::Picture(1, 2));
    return stream;
}

// MPEG-1 Layer II, 48 kHz, 192 kb/s: 576 bytes a frame.
Bytes AudioStream() {
    Bytes stream;
    for (int i = 0; i < 6; ++i) {
        fixtures::Append(&stream, fixtures::AudioFrame({}, 576, BYTE(i)));
    }
    return stream;
}

class MuxInputTest : public ::testing::Test {
protected:
    std::string Write(const char* pszName, const Bytes& bytes) {
        const std::string path = m_Dir.Path() + "/" + pszName;
        WriteFile(path, bytes);
        return path;
    }

    tarn::testing::ScopedTempDir m_Dir;
};

TEST_F(MuxInputTest, AKnownExtensionNamesTheKindWhenBytesComeFirst) {
    struct Case {
        const char* pszName;
        Bytes stream;
        StreamKind kind;
    };
    Bytes video = Junk(100);
    fixtures::Append(&video, VideoStream());
    Bytes audio = Junk(100);
    fixtures::Append(&audio, AudioStream());
    const Case cases[] = {{"lead.m1v", video, StreamKind::Mpeg1Video},
                          {"lead.MPV", video, StreamKind::Mpeg1Video},
                          {"lead.mp2", audio, StreamKind::MpegAudio},
                          {"lead.mp3", audio, StreamKind::MpegAudio},
                          {"lead.mpa", audio, StreamKind::MpegAudio},
                          {"lead.mp1", audio, StreamKind::MpegAudio}};
    for (const Case& c : cases) {
        std::unique_ptr<CMuxInput> pInput;
        std::string reason;
        ASSERT_EQ(CMuxInput::Open(Write(c.pszName, c.stream), &pInput, &reason), S_OK)
            << c.pszName << ": " << reason;
        EXPECT_EQ(pInput->Kind(), c.kind) << c.pszName;
        EXPECT_EQ(pInput->SkippedBytes(), 100) << c.pszName;
    }
}

TEST_F(MuxInputTest, WithoutAKnownExtensionOnlyTheContentCounts) {
    Bytes video = Junk(100);
    fixtures::Append(&video, VideoStream());
    for (const char* pszName : {"lead.bin", "lead", "m1v", "lead.m1v.txt"}) {
        std::unique_ptr<CMuxInput> pInput;
        std::string reason;
        EXPECT_EQ(CMuxInput::Open(Write(pszName, video), &pInput, &reason),
                  VFW_E_UNSUPPORTED_STREAM)
            << pszName;
        EXPECT_NE(reason.find("neither MPEG-1 video nor MPEG audio"), std::string::npos)
            << reason;
    }
    // Content beats the name: audio called .m1v is audio.
    std::unique_ptr<CMuxInput> pInput;
    std::string reason;
    ASSERT_EQ(CMuxInput::Open(Write("audio.m1v", AudioStream()), &pInput, &reason), S_OK);
    EXPECT_EQ(pInput->Kind(), StreamKind::MpegAudio);
}

TEST_F(MuxInputTest, AnExtensionThatDoesNotFitIsRefusedWithTheParsersReason) {
    std::unique_ptr<CMuxInput> pInput;
    std::string reason;
    EXPECT_EQ(CMuxInput::Open(Write("noise.m1v", Junk(5000)), &pInput, &reason),
              VFW_E_INVALID_FILE_FORMAT);
    EXPECT_NE(reason.find("no MPEG-1 video sequence header"), std::string::npos) << reason;
    EXPECT_EQ(CMuxInput::Open(Write("noise.mp2", Junk(5000)), &pInput, &reason),
              VFW_E_INVALID_FILE_FORMAT);
    EXPECT_NE(reason.find("not an MPEG audio stream"), std::string::npos) << reason;
}

}  // namespace
}  // namespace tarn::tarnmux
