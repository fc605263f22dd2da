// What decoder timing reads from a stream's media type: its declared rate, how many access
// units it has per second, and the video buffer its encoder planned for.
#pragma once

#include "MPEGMux/mpeg1/mpeg1_stream_list.h"
#include "platform/dshow/media_type.h"

struct MPEG1_STREAM_FACTS {
    Mpeg1StreamKind kind = Mpeg1StreamKind::Other;
    // Bytes per second the stream declares; 0 when it declares none (variable-rate video).
    DWORD dwDeclaredRate = 0;
    // Pictures or audio frames per second; 0 when the type does not say.
    double dUnitsPerSecond = 0;
    // Video: vbv_buffer_size in bytes (its default when the header gives 0); audio: 0.
    DWORD cbVbvBuffer = 0;
    // Video: luma and chroma bytes of one decoded picture (4:2:0), from the header's size.
    DWORD cbRawPicture = 0;
    // The stream's first unit, where the run's first blocks show it; 0 when not known.
    DWORD cbFirstUnit = 0;
};

// From the connection type of a stream; what the type does not carry stays 0.
MPEG1_STREAM_FACTS StreamFactsOf(const AM_MEDIA_TYPE& mt, Mpeg1StreamKind kind);
