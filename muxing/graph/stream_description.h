// A stream's format in words, as the summary shows it.
#pragma once

#include <string>

#include "muxing/parsers/audio_bit_rate.h"
#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"

namespace tarn::tarnmux {

// "MPEG-1 video 352x288 25 fps", "MPEG-1 video 720x480 29.97 fps".
std::string DescribeVideo(const Mpeg1VideoFormat& format);

// "MPEG-1 Layer II 48 kHz stereo 192 kb/s", "MPEG-2 Layer III 22.05 kHz mono 64 kb/s"; with
// the bit rate of all frames, when their rates differ: "MPEG-1 Layer III 44.1 kHz joint stereo
// VBR, average 51.8 kb/s".
std::string DescribeAudio(const MpegAudioFormat& format, const CAudioBitRate* pBitRate = nullptr);

// The format of a system stream's stream from the first bytes of its payload, as the parsers
// read it: "MPEG-1 video 352x288 25 fps"; empty when they cannot tell it (or for a stream that
// is neither video nor audio).
std::string DescribeStreamStart(BYTE bStreamId, const BYTE* p, size_t cb,
                                const CAudioBitRate* pBitRate = nullptr);

// A ratio with at most three decimals and no trailing zeros: 25, 29.97, 23.976, 44.1.
std::string ShortDecimal(unsigned long long num, unsigned long long den);

}  // namespace tarn::tarnmux
