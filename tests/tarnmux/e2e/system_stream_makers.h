// System streams of the bundled samples as other muxers make them (FFmpeg, mplex) and as
// tarnmux does, for the tests that read system streams back as inputs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarnmux_e2e {

enum class Muxer { Tarnmux, Ffmpeg, MplexGeneric, MplexVcd };

struct MUXER_CASE {
    const char* pszName;
    Muxer muxer;
};

// Every muxer, for table tests.
extern const MUXER_CASE kMuxers[4];

struct MADE_STREAM {
    std::string path;
    // Each stream id with the bundled sample it carries, in the order of the muxer's inputs.
    std::vector<std::pair<unsigned char, std::string>> streams;
};

// Makes dir/NAME.mpg from the video sample and one audio sample with muxer; an empty path
// when the muxer failed (the failure is recorded in the test).
MADE_STREAM MakeSystemStream(Muxer muxer, const std::string& dir);

// The tools the muxers need, for the tests to skip or fail on when they are missing.
bool MuxerToolsPresent();

}  // namespace tarnmux_e2e
