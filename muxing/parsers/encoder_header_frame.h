// Layer III encoders (LAME and others) put a tag frame in front of the audio: a frame that holds
// the stream's length and table of contents instead of sound. It is no frame of the stream.
#pragma once

#include <cstddef>

#include "muxing/parsers/mpeg_audio_header.h"

namespace tarn::tarnmux {

// "Xing", "Info" or "VBRI" when the Layer III frame at pFrame (header.cbFrame bytes) is such a
// header frame; nullptr for an audio frame or any other layer.
const char* EncoderHeaderTag(const BYTE* pFrame, const MpegAudioHeader& header);

}  // namespace tarn::tarnmux
