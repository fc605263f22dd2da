// What a pushed frame claims to be, checked before it goes to the multiplexer: a picture begins
// with a picture, GOP or sequence start code and holds a picture header; an audio frame begins
// with a header of its stream's version, layer, sample rate and channels. The facts read on the
// way time the frame.
#pragma once

#include <cstddef>
#include <string>

#include "muxing/parsers/mpeg_audio_header.h"

namespace tarn::libtarnmux {

struct PICTURE_FACTS {
    // A GOP header comes before the picture header: the picture begins a group.
    bool bBeginsGroup = false;
    unsigned uTemporalReference = 0;
    unsigned uCodingType = 0;  // 1 I, 2 P, 3 B, 4 D
    // Where the picture header's start code is.
    size_t iHeader = 0;
};

// False with the words why when the bytes are no picture.
bool ReadPicture(const BYTE* pData, size_t cb, PICTURE_FACTS* pFacts, std::string* pWhy);

// False with the words why when the frame is no frame of the stream whose first header is
// stream; *pFrame gets the frame's header.
bool ReadAudioFrame(const BYTE* pData, size_t cb, const tarnmux::MpegAudioHeader& stream,
                    tarnmux::MpegAudioHeader* pFrame, std::string* pWhy);

}  // namespace tarn::libtarnmux
