// Stream facts from a format alone, for a stream whose samples come from elsewhere than a parser
// (libtarnmux's push sources): the same type and buffers as tarnmux's sources give it.
#pragma once

#include "muxing/filters/source_media_types.h"
#include "muxing/filters/stream_output_pin.h"

namespace tarn::tarnmux {

class CMpeg1VideoFacts final : public IStreamFacts {
public:
    explicit CMpeg1VideoFacts(const Mpeg1VideoFormat& format) : m_Format(format) {}
    HRESULT GetMediaType(CMediaType* pmt) const override {
        return BuildMpeg1VideoType(m_Format, pmt);
    }
    ULONG BufferBytes() const override { return m_Format.AllocatorBufferBytes(); }
    long MinBuffers() const override { return Mpeg1VideoFormat::kMinAllocatorBuffers; }
    const Mpeg1VideoFormat& Format() const { return m_Format; }

private:
    Mpeg1VideoFormat m_Format;
};

class CMpegAudioFacts final : public IStreamFacts {
public:
    explicit CMpegAudioFacts(const MpegAudioFormat& format) : m_Format(format) {}
    HRESULT GetMediaType(CMediaType* pmt) const override {
        return BuildMpegAudioType(m_Format, pmt);
    }
    ULONG BufferBytes() const override { return CMpegAudioParser::kAllocatorBufferBytes; }
    long MinBuffers() const override { return CMpegAudioParser::kMinAllocatorBuffers; }
    const MpegAudioFormat& Format() const { return m_Format; }

private:
    MpegAudioFormat m_Format;
};

}  // namespace tarn::tarnmux
