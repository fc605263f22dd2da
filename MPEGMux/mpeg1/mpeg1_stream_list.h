// What the header writers need to know about the multiplexer's streams.
#pragma once

#include "platform/win32/types.h"

enum class Mpeg1StreamKind { Audio, Video, Other };

struct MPEG1_STREAM_ENTRY {
    int nStreamId;         // the stream_id written for the stream, -1 when it is not written
    Mpeg1StreamKind kind;  // from the stream's media major type
    DWORD cbBufferSize;    // the stream's buffer size in bytes
};

class IMpeg1StreamList {
public:
    // Counts of audio and video streams fixed when streaming started.
    virtual int GetAudioStreamCount() const = 0;
    virtual int GetVideoStreamCount() const = 0;

    // The nIndex-th stream in list order; false past the last stream.
    virtual bool GetStream(int nIndex, MPEG1_STREAM_ENTRY* pEntry) const = 0;

protected:
    ~IMpeg1StreamList() = default;
};
