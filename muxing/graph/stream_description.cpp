/*
 * Turns parsed video and audio formats into one-line texts. For raw payload bytes, the stream id
 * picks a parser, which runs over them in memory, and its format goes to the same functions that
 * serve callers already holding one. Frame and sample rates share one ratio formatter, and no
 * state is kept between calls.
 */
#include "muxing/graph/stream_description.h"

#include <cstdio>

#include "muxing/parsers/byte_source.h"
#include "muxing/parsers/system_stream_packets.h"

namespace tarn::tarnmux {

namespace {

const char* LayerName(unsigned uLayer) {
    switch (uLayer) {
        case 1:
            return "Layer I";
        case 2:
            return "Layer II";
        // Any value but 1 and 2 ends here, 0 included.
        default:
            return "Layer III";
    }
}

}  // namespace

std::string ShortDecimal(unsigned long long num, unsigned long long den) {
    // Adding half of den rounds to nearest: 30000/1001 gives 30000500 / 1001 = 29970, printed as
    // 29.970 and cut to 29.97.
    if (den == 0) return "0";
    // Rounded to thousandths, then the zeros at the end dropped.
    const unsigned long long thousandths = (num * 1000 + den / 2) / den;
    char sz[32];
    std::snprintf(sz, sizeof sz, "%llu.%03llu", thousandths / 1000, thousandths % 1000);
    std::string text = sz;
    while (text.back() == '0') text.pop_back();
    // The point stops the loop above, so 30.000 becomes 30 and not 3.
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string DescribeVideo(const Mpeg1VideoFormat& format) {
    char sz[96];
    std::snprintf(sz, sizeof sz, "MPEG-1 video %ux%u %s fps", format.header.uWidth,
                  format.header.uHeight,
                  ShortDecimal(format.uFrameRateNum, format.uFrameRateDen).c_str());
    return sz;
}

std::string DescribeAudio(const MpegAudioFormat& format, const CAudioBitRate* pBitRate) {
    const MpegAudioHeader& header = format.header;
    char szRate[64];
    // The header's rate speaks for one frame, so it is shown only without a varying count.
    if (pBitRate != nullptr && pBitRate->Variable()) {
        std::snprintf(szRate, sizeof szRate, "VBR, average %.1f kb/s", pBitRate->Average() / 1000);
    } else {
        std::snprintf(szRate, sizeof szRate, "%lu kb/s",
                      static_cast<unsigned long>(header.uBitRate / 1000));
    }
    char sz[160];
    std::snprintf(sz, sizeof sz, "%s %s %s kHz %s %s", AudioVersionName(header.version),
                  LayerName(header.uLayer), ShortDecimal(header.uSampleRate, 1000).c_str(),
                  AudioModeName(header.mode), szRate);
    return sz;
}

std::string DescribeStreamStart(BYTE bStreamId, const BYTE* p, size_t cb,
                                const CAudioBitRate* pBitRate) {
    // Declared before the parsers, which read through a pointer to it.
    CMemoryByteSource source(p, cb);
    if (IsVideoStreamId(bStreamId)) {
        CMpeg1VideoParser parser(&source, cb == 0 ? 1 : cb);
        return SUCCEEDED(parser.Open()) ? DescribeVideo(parser.Format()) : std::string();
    }
    if (IsAudioStreamId(bStreamId)) {
        CMpegAudioParser parser(&source, cb);
        return SUCCEEDED(parser.Open()) ? DescribeAudio(parser.Format(), pBitRate) : std::string();
    }
    return {};
}

}  // namespace tarn::tarnmux
