/*
 * Turns elementary stream files into timed frames and feeds them to the C API in a chosen order.
 * ReadStreamFile picks a parser and collects its frames, TimeOrder merges the streams into a list
 * of indexes, and PushAll adds each stream and then writes the frames that list names. Unreadable
 * input shows up as an empty result and not as an error, so callers check for frames before
 * pushing. PushAll neither finishes nor closes the mux.
 */
#include "tests/libtarnmux/sample_frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "muxing/parsers/byte_source.h"
#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"

namespace tarn::libtarnmux::test {

namespace {

using namespace tarn::tarnmux;

// Larger than any sample's picture: every read is a whole picture or frame.
constexpr size_t kWholeFrameBytes = 8u << 20;
// Parser times count units of 100 ns: 400,000 units become 40,000,000 ns, one picture at 25 per
// second.
constexpr int64_t kNanosecondsPerUnit = 100;

template <class TParser>
std::vector<PushFrame> ReadFrames(TParser& parser) {
    std::vector<PushFrame> frames;
    // One buffer serves every read, so each frame must copy its bytes out before the next.
    Bytes buffer(kWholeFrameBytes);
    for (;;) {
        ElementarySample piece;
        // Anything but S_OK ends the list, so a parse error gives a shorter list and no other
        // sign.
        if (parser.ReadSample(buffer.data(), buffer.size(), &piece) != S_OK) break;
        PushFrame frame;
        frame.data.assign(buffer.begin(), buffer.begin() + static_cast<long>(piece.cbData));
        if (piece.bTimeValid) frame.llTimeNs = piece.rtStart * kNanosecondsPerUnit;
        if (piece.bTimeValid && piece.bDecodeTimeValid) {
            frame.llDecodeNs = piece.rtDecode * kNanosecondsPerUnit;
        }
        frame.bSync = piece.bSyncPoint;
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace

std::string SamplePath(const std::string& name) { return std::string(TARN_SAMPLES_DIR) + "/" + name; }

PushStream ReadSampleStream(const std::string& name) { return ReadStreamFile(SamplePath(name)); }

PushStream ReadStreamFile(const std::string& path) {
    PushStream stream;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return stream;
    CFdByteSource source(fd);
    // The suffix alone decides the parser; any other name is read as MPEG audio.
    stream.bVideo = path.ends_with(".m1v");
    if (stream.bVideo) {
        CMpeg1VideoParser parser(&source);
        if (SUCCEEDED(parser.Open())) stream.frames = ReadFrames(parser);
    } else {
        CMpegAudioParser parser(&source);
        if (SUCCEEDED(parser.Open())) stream.frames = ReadFrames(parser);
    }
    // Closed only after ReadFrames is done, since the parser reads through this descriptor.
    close(fd);
    return stream;
}

// Merges by taking the earliest next frame among the streams. Video at 0 and 40 ms with audio at
// 0, 24 and 48 ms gives video 0, audio 0, audio 24, video 40, audio 48: on a tie the lower index
// wins. Frames within a stream are never reordered.
std::vector<FeedStep> TimeOrder(const std::vector<PushStream>& streams) {
    std::vector<size_t> next(streams.size(), 0);
    std::vector<FeedStep> order;
    for (;;) {
        int best = -1;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (next[i] == streams[i].frames.size()) continue;
            if (best < 0 || streams[i].frames[next[i]].llTimeNs <
                                streams[best].frames[next[best]].llTimeNs) {
                best = static_cast<int>(i);
            }
        }
        if (best < 0) return order;
        order.push_back({best, next[best]++});
    }
}

tarn_mux_result PushAll(tarn_mux* mux, const std::vector<PushStream>& streams,
                        const std::vector<FeedStep>& order, std::string* pReason) {
    std::vector<int> ids(streams.size(), -1);
    for (size_t i = 0; i < streams.size(); ++i) {
        // at(0) throws on a stream without frames. The first frame is only shown to the library
        // here and is written again below.
        const Bytes& first = streams[i].frames.at(0).data;
        const tarn_mux_result result =
            streams[i].bVideo ? tarn_mux_add_video(mux, first.data(), first.size(), &ids[i])
                              : tarn_mux_add_audio(mux, first.data(), first.size(), &ids[i]);
        if (result != TARN_MUX_OK) {
            *pReason = tarn_mux_reason();
            return result;
        }
    }
    for (const FeedStep& step : order) {
        const PushFrame& frame = streams[step.stream].frames[step.frame];
        const tarn_mux_result result = tarn_mux_write_dts(
            mux, ids[step.stream], frame.data.data(), frame.data.size(), frame.llTimeNs,
            frame.llDecodeNs, frame.bSync ? TARN_MUX_SYNC : 0);
        // The reason is fetched before any other library call; on success pReason is left
        // untouched.
        if (result != TARN_MUX_OK) {
            *pReason = tarn_mux_reason();
            return result;
        }
    }
    return TARN_MUX_OK;
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tarn::libtarnmux::test
