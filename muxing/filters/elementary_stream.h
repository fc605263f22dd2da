// What a source filter needs from its parser: the media type it offers, the buffers it asks
// for, and the samples. One adapter per parser.
#pragma once

#include <memory>

#include "muxing/filters/stream_output_pin.h"
#include "muxing/parsers/byte_source.h"
#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"
#include "platform/dshow/strmbase/media_type_object.h"

namespace tarn::tarnmux {

class IElementaryStream : public IStreamFacts {
public:
    // As the parsers' ReadSample: S_OK with a sample, S_FALSE at the end, a failure with the
    // reason in Error().
    virtual HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) = 0;
    virtual const CParseError& Error() const = 0;
};

// Each adapter owns its parser and, when given, the byte source the parser reads (destroyed
// after the parser).
class CMpeg1VideoStream final : public IElementaryStream {
public:
    CMpeg1VideoStream(std::unique_ptr<CMpeg1VideoParser> pParser,
                      std::unique_ptr<IByteSource> pSource)
        : m_pSource(std::move(pSource)), m_pParser(std::move(pParser)) {}

    HRESULT GetMediaType(CMediaType* pmt) const override;
    ULONG BufferBytes() const override { return m_pParser->Format().AllocatorBufferBytes(); }
    long MinBuffers() const override { return Mpeg1VideoFormat::kMinAllocatorBuffers; }
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) override {
        return m_pParser->ReadSample(pBuffer, cbBuffer, pSample);
    }
    const CParseError& Error() const override { return m_pParser->Error(); }
    const CMpeg1VideoParser& Parser() const { return *m_pParser; }

private:
    std::unique_ptr<IByteSource> m_pSource;
    std::unique_ptr<CMpeg1VideoParser> m_pParser;
};

class CMpegAudioStream final : public IElementaryStream {
public:
    CMpegAudioStream(std::unique_ptr<CMpegAudioParser> pParser,
                     std::unique_ptr<IByteSource> pSource)
        : m_pSource(std::move(pSource)), m_pParser(std::move(pParser)) {}

    HRESULT GetMediaType(CMediaType* pmt) const override;
    ULONG BufferBytes() const override { return CMpegAudioParser::kAllocatorBufferBytes; }
    long MinBuffers() const override { return CMpegAudioParser::kMinAllocatorBuffers; }
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) override {
        return m_pParser->ReadSample(pBuffer, cbBuffer, pSample);
    }
    const CParseError& Error() const override { return m_pParser->Error(); }
    const CMpegAudioParser& Parser() const { return *m_pParser; }

private:
    std::unique_ptr<IByteSource> m_pSource;
    std::unique_ptr<CMpegAudioParser> m_pParser;
};

}  // namespace tarn::tarnmux
