// The C++ wrapper: the samples through it give the C API's bytes, a Mux left unfinished leaves
// no file, and refusals come back as values with the library's words.
#include <tarn/mux.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/libtarnmux/sample_streams_test.h"

namespace tarn::libtarnmux::test {
namespace {

// The span is only a view: it must not outlive the vector or be used after the vector grows.
std::span<const std::byte> AsBytes(const Bytes& bytes) { return std::as_bytes(std::span(bytes)); }

class MuxWrapper : public SampleStreamsTest {
protected:
    // Every frame through the wrapper, in time order; false at the first refusal.
    bool PushThrough(tarn::Mux& mux) {
        // Stream 0 is added as video and stream 1 as audio. The first frame only describes its
        // stream here; the loop below writes it again as data.
        auto video = mux.AddVideo(AsBytes(m_Streams[0].frames[0].data));
        auto audio = mux.AddAudio(AsBytes(m_Streams[1].frames[0].data));
        if (!video || !audio) return false;
        // Indexed by FeedStep::stream, so the ids must stand in the order of m_Streams.
        const tarn::MuxStream ids[2] = {video.value(), audio.value()};
        for (const FeedStep& step : TimeOrder(m_Streams)) {
            const PushFrame& frame = m_Streams[step.stream].frames[step.frame];
            const std::optional<std::chrono::nanoseconds> time =
                frame.llTimeNs == TARN_MUX_NO_TIME
                    ? std::nullopt
                    : std::optional(std::chrono::nanoseconds(frame.llTimeNs));
            const unsigned flags = frame.bSync ? tarn::kSync : tarn::kNoFlags;
            // Without a decoding time the presentation time may be missing too, so it goes as an
            // optional. The other overload takes both as plain nanoseconds and needs a real
            // presentation time, which holds for frames from ReadFrames: it sets a decoding time
            // only beside a presentation time.
            const bool bWritten =
                frame.llDecodeNs == TARN_MUX_NO_TIME
                    ? static_cast<bool>(mux.Write(ids[step.stream], AsBytes(frame.data), time, flags))
                    : static_cast<bool>(mux.Write(ids[step.stream], AsBytes(frame.data),
                                                  std::chrono::nanoseconds(frame.llTimeNs),
                                                  std::chrono::nanoseconds(frame.llDecodeNs),
                                                  flags));
            if (!bWritten) return false;
        }
        return true;
    }
};

TEST_F(MuxWrapper, GivesTheBytesOfTheCApi) {
    const std::string path = m_Dir.Path() + "/c.mpg";
    tarn_mux* raw = nullptr;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_file(path.c_str(), &raw));
    std::string reason;
    ASSERT_EQ(TARN_MUX_OK, PushAll(raw, m_Streams, TimeOrder(m_Streams), &reason)) << reason;
    ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(raw));
    tarn_mux_close(raw);

    Bytes collected;
    // The callback holds collected by reference, so collected is declared before the mux and
    // outlives it.
    auto opened = tarn::Mux::OpenCallback([&](std::span<const std::byte> bytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        collected.insert(collected.end(), p, p + bytes.size());
        return true;
    });
    ASSERT_TRUE(opened) << opened.status().reason();
    tarn::Mux mux = std::move(opened).value();
    ASSERT_TRUE(PushThrough(mux));
    const tarn::MuxStatus finished = mux.Finish();
    ASSERT_TRUE(finished) << finished.reason();
    EXPECT_EQ(collected.size(), mux.Summary().value().output_bytes);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both whole streams.
    EXPECT_TRUE(ReadFile(path) == collected);
}

TEST_F(MuxWrapper, AMuxLeftUnfinishedLeavesNoFile) {
    const std::string path = m_Dir.Path() + "/abandoned.mpg";
    {
        // The inner scope destroys the mux without Finish; the checks must come after its closing
        // brace.
        auto opened = tarn::Mux::OpenFile(path);
        ASSERT_TRUE(opened) << opened.status().reason();
        tarn::Mux mux = std::move(opened).value();
        ASSERT_TRUE(PushThrough(mux));
    }
    struct stat info {};
    EXPECT_NE(0, stat(path.c_str(), &info));
    // The listing also catches a leftover under another name, which the stat above would miss.
    EXPECT_TRUE(m_Dir.Files().empty());
}

TEST_F(MuxWrapper, RefusalsComeBackWithTheLibrarysWords) {
    auto opened = tarn::Mux::OpenFile(m_Dir.Path() + "/missing/out.mpg");
    ASSERT_FALSE(opened);
    EXPECT_EQ(TARN_MUX_E_OUTPUT, opened.status().code());
    EXPECT_NE(std::string::npos, opened.status().reason().find("cannot create the output"));

    tarn::Mux mux = tarn::Mux::OpenCallback([](std::span<const std::byte>) { return false; }).value();
    // An MPEG audio frame header starts with a run of set bits; 0x47 does not, so these 16 bytes
    // cannot pass for one.
    const Bytes junk(16, 0x47);
    auto refused = mux.AddAudio(AsBytes(junk));
    ASSERT_FALSE(refused);
    EXPECT_EQ(TARN_MUX_E_UNSUPPORTED, refused.status().code());
    EXPECT_NE(std::string::npos, refused.status().reason().find("not an MPEG audio frame header"));
    // The only AddAudio was refused, so the mux has no stream when Finish is called, and the
    // answer is a state error.
    const tarn::MuxStatus finished = mux.Finish();
    EXPECT_EQ(TARN_MUX_E_STATE, finished.code());
    EXPECT_EQ(std::string("the call came out of order"), finished.text());
}

}  // namespace
}  // namespace tarn::libtarnmux::test
