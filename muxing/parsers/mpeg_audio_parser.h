// Splits an MPEG audio elementary stream (layers I, II and III) into one sample per frame.
#pragma once

#include "muxing/parsers/audio_bit_rate.h"
#include "muxing/parsers/byte_window.h"
#include "muxing/parsers/elementary_sample.h"
#include "muxing/parsers/id3_tags.h"
#include "muxing/parsers/mpeg_audio_header.h"
#include "muxing/parsers/parse_error.h"

namespace tarn::tarnmux {

// What the first frame says about the stream.
struct MpegAudioFormat {
    MpegAudioHeader header;
    BYTE rgbHeader[kAudioHeaderBytes] = {};
};

// A Layer III encoder's header frame left out in front of the audio.
struct EncoderHeaderFrame {
    const char* pszTag = nullptr;  // "Xing", "Info" or "VBRI"; nullptr when there was none
    size_t cbFrame = 0;
};

class CMpegAudioParser {
public:
    // Audio frames are small: the allocator's buffers.
    static constexpr ULONG kAllocatorBufferBytes = 4096;
    static constexpr long kMinAllocatorBuffers = 4;

    // Enough for a frame after up to one frame of junk, the header behind it and a trailing
    // ID3v1 tag: whenever the window holds fewer bytes, the stream's end is in it too.
    static constexpr size_t kLookahead =
        2 * kMaxAudioFrameBytes + kAudioHeaderBytes + kId3v1TagBytes + 1;

    // Blocks smaller than kLookahead are raised to it.
    explicit CMpegAudioParser(IByteSource* pSource, size_t cbBlock = CByteWindow::kDefaultCapacity)
        : m_Window(pSource, cbBlock < kLookahead ? kLookahead : cbBlock) {}

    // Skips a leading ID3v2 tag and finds the first frame. Refuses an empty stream, the free
    // format and a stream with no run of frames in its first block, with the reason in Error().
    HRESULT Open();
    const MpegAudioFormat& Format() const { return m_Format; }

    // Copies the next frame, or as much of it as fits, into pBuffer. S_OK with a sample,
    // S_FALSE at the end of the stream, a failure with the reason in Error().
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample);

    const CParseError& Error() const { return m_Error; }
    ULONG FrameCount() const { return m_uFrames; }
    // Bytes between frames that belong to no frame.
    LONGLONG SkippedBytes() const { return m_llSkipped; }
    // Bytes of a last frame that the stream's end cut short.
    LONGLONG CutBytes() const { return m_llCut; }
    // Bytes of ID3 tags left out.
    LONGLONG TagBytes() const { return m_llTagBytes; }
    REFERENCE_TIME Duration() const;
    const EncoderHeaderFrame& EncoderHeader() const { return m_EncoderHeader; }
    // The bit rate of the frames read so far.
    const CAudioBitRate& BitRate() const { return m_BitRate; }

private:
    // Finds the first confirmed frame in the window, skipping (and counting) bytes before it.
    HRESULT FindFirstFrame();
    HRESULT Fill(size_t cb);
    // Bytes at the window's front that may hold frames: a trailing ID3v1 tag is left out.
    size_t UsableBytes() const;
    // A header of this stream (or any, before the first frame) at i whose frame is followed by
    // another one or ends the stream.
    bool FrameConfirmedAt(size_t i, size_t cbUsable, const MpegAudioHeader* pStream,
                          MpegAudioHeader* pHeader) const;
    bool StreamHeaderAt(size_t i, size_t cbUsable, const MpegAudioHeader* pStream,
                        MpegAudioHeader* pHeader) const;
    REFERENCE_TIME TimeOfSamples(LONGLONG llSamples) const;

    CByteWindow m_Window;
    CParseError m_Error;
    MpegAudioFormat m_Format;
    bool m_bOpen = false;
    bool m_bInSync = false;
    size_t m_cbFrameLeft = 0;
    LONGLONG m_llSamples = 0;
    ULONG m_uFrames = 0;
    LONGLONG m_llSkipped = 0;
    LONGLONG m_llCut = 0;
    LONGLONG m_llTagBytes = 0;
    EncoderHeaderFrame m_EncoderHeader;
    CAudioBitRate m_BitRate;
};

}  // namespace tarn::tarnmux
