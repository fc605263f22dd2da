// Stream facts from a format alone, for a stream whose samples come from elsewhere than a parser
// (libtarnmux's push sources): the same type and buffers as tarnmux's sources give it.
#pragma once

#include "muxing/filters/source_media_types.h"
#include "muxing/filters/stream_output_pin.h"

namespace tarn::tarnmux {

class CMpeg1VideoFacts final : public IStreamFacts {
public:
    explicit CMpeg1VideoFacts(const Mpeg1VideoFormat& format) : m_format(format) {}
    HRESULT GetMediaType(CMediaType* pmt) const override {
        return BuildMpeg1VideoType(m_format, pmt);
    }
    ULONG BufferBytes() const override { return m_format.AllocatorBufferBytes(); }
    long MinBuffers() const override { return Mpeg1VideoFormat::kMinAllocatorBuffers; }
    const Mpeg1VideoFormat& Format() const { return m_format; }

private:
    Mpeg1VideoFormat m_format;
};

class CMpegAudioFacts final : public IStreamFacts {
public:
    explicit CMpegAudioFacts(const MpegAudioFormat& format) : m_format(format) {}
    HRESULT GetMediaType(CMediaType* pmt) const override {
        return BuildMpegAudioType(m_format, pmt);
    }
    ULONG BufferBytes() const override { return CMpegAudioParser::kAllocatorBufferBytes; }
    long MinBuffers() const override { return CMpegAudioParser::kMinAllocatorBuffers; }
    const MpegAudioFormat& Format() const { return m_format; }

private:
    MpegAudioFormat m_format;
};

}  // namespace tarn::tarnmux
