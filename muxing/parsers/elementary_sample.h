// What a parser tells about the bytes it copied into the caller's buffer.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

struct ElementarySample {
    size_t cbData = 0;
    // Only the first piece of a sample carries its time and sync flag.
    bool bTimeValid = false;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    // Set when the piece's unit is decoded before it is shown (the anchors of video with
    // B-pictures): its decoding time.
    bool bDecodeTimeValid = false;
    REFERENCE_TIME rtDecode = 0;
    bool bSyncPoint = false;
    // True on the piece that completes the sample.
    bool bSampleEnd = false;
    // Stream offset of the piece's first byte.
    LONGLONG llOffset = 0;
};

}  // namespace tarn::tarnmux
