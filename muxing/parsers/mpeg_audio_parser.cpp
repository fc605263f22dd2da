/*
 * Cuts an MPEG audio stream into frames and stamps each with a time taken from the running sample
 * count. Open must succeed first: it passes over ID3v2 tags, finds a first frame that a matching
 * one follows, and drops an encoder's header frame. ReadSample then hands out frames from the
 * front of the shared byte window, in pieces if the buffer is small. While in sync it accepts a
 * matching header as it stands; after junk it wants the following frame as proof again. Skipped,
 * cut and tag bytes are counted apart from the frames.
 */
#include "muxing/parsers/mpeg_audio_parser.h"

#include <algorithm>
#include <cstring>

#include "muxing/parsers/encoder_header_frame.h"
#include "muxing/parsers/media_time.h"
#include "platform/win32/copy_memory.h"

namespace tarn::tarnmux {

namespace {

constexpr LONGLONG kUnitsPerSecond = 10'000'000;

}  // namespace

// Success does not promise cb bytes: at the stream's end the window may hold fewer, so callers
// check what is there. A failure is reported at the offset behind the buffered bytes, where
// reading stopped.
HRESULT CMpegAudioParser::Fill(size_t cb) {
    const HRESULT hr = m_Window.Ensure(cb);
    if (FAILED(hr)) {
        return m_Error.SetReadFailure(hr, m_Window.Offset() + LONGLONG(m_Window.Available()),
                                      m_Window.SourceErrno());
    }
    return S_OK;
}

// An ID3v1 tag is the last thing in a file, so the window's tail is tested only once the source
// has ended; earlier, the same bytes could be audio.
size_t CMpegAudioParser::UsableBytes() const {
    const size_t avail = m_Window.Available();
    if (m_Window.SourceEnded() && avail >= kId3v1TagBytes &&
        IsId3v1Tag(m_Window.Data() + avail - kId3v1TagBytes)) {
        return avail - kId3v1TagBytes;
    }
    return avail;
}

REFERENCE_TIME CMpegAudioParser::TimeOfSamples(LONGLONG llSamples) const {
    return ScaledMediaTime(llSamples, kUnitsPerSecond, m_Format.header.uSampleRate);
}

// Covers the frames read so far, not the whole stream. Before Open there may be no sample rate to
// divide by, hence the 0.
REFERENCE_TIME CMpegAudioParser::Duration() const {
    return m_bOpen ? TimeOfSamples(m_llSamples) : 0;
}

// The range check comes first so that no header is read past the usable bytes. Free-format headers
// are refused because their cbFrame of 0 would make a frame its own successor. pHeader may be
// overwritten even when the result is false.
bool CMpegAudioParser::StreamHeaderAt(size_t i, size_t cbUsable, const MpegAudioHeader* pStream,
                                      MpegAudioHeader* pHeader) const {
    return i + kAudioHeaderBytes <= cbUsable && ParseAudioHeader(m_Window.Data() + i, pHeader) &&
           !pHeader->FreeFormat() && (pStream == nullptr || pHeader->SameStream(*pStream));
}

bool CMpegAudioParser::FrameConfirmedAt(size_t i, size_t cbUsable, const MpegAudioHeader* pStream,
                                        MpegAudioHeader* pHeader) const {
    if (!StreamHeaderAt(i, cbUsable, pStream, pHeader)) {
        return false;
    }
    const size_t iNext = i + pHeader->cbFrame;
    if (iNext > cbUsable) {
        // A cut frame confirms nothing: in random bytes most headers near the end look like one.
        return false;
    }
    if (iNext + kAudioHeaderBytes > cbUsable) {
        // Only the stream's end comes this close (see kLookahead).
        return m_Window.SourceEnded();
    }
    MpegAudioHeader next;
    // The successor is compared with the header just found, not with pStream, so the test also
    // works before any stream is known. A 417-byte frame at 10 needs a matching header at 427.
    return StreamHeaderAt(iNext, cbUsable, pHeader, &next);
}

HRESULT CMpegAudioParser::Open() {
    if (m_bOpen) {
        return S_OK;
    }
    if (FAILED(m_Window.Init())) {
        return m_Error.Set(E_OUTOFMEMORY, "no memory for a read block of %zu bytes",
                           m_Window.Capacity());
    }
    HRESULT hr = Fill(m_Window.Capacity());
    if (FAILED(hr)) {
        return hr;
    }
    if (m_Window.Available() == 0) {
        return m_Error.Set(VFW_E_FILE_TOO_SHORT, "the stream is empty");
    }
    // Several ID3v2 tags may stand in a row. Each skip is followed by a refill, so the next test
    // and FindFirstFrame see a full window or the stream's end.
    while (m_Window.Available() >= kId3v2HeaderBytes) {
        const LONGLONG llTag = Id3v2TagLength(m_Window.Data());
        if (llTag == 0) {
            break;
        }
        m_llTagBytes += llTag;
        hr = m_Window.Skip(llTag);
        if (SUCCEEDED(hr)) {
            hr = Fill(m_Window.Capacity());
        }
        if (FAILED(hr)) {
            return m_Error.SetReadFailure(hr, m_Window.Offset(), m_Window.SourceErrno());
        }
    }
    hr = FindFirstFrame();
    if (FAILED(hr)) {
        return hr;
    }
    // An encoder's header frame in front of the audio is left out: no time, no frame count.
    if (const char* pszTag = EncoderHeaderTag(m_Window.Data(), m_Format.header)) {
        const size_t cbFrame = m_Format.header.cbFrame;
        m_Window.Consume(cbFrame);
        m_EncoderHeader = {pszTag, cbFrame};
        hr = Fill(m_Window.Capacity());
        // A stream of the header frame alone has no audio frame; that is said once it ends.
        if (SUCCEEDED(hr) && !(m_Window.SourceEnded() && UsableBytes() == 0)) hr = FindFirstFrame();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // The first frame is already confirmed, so ReadSample may start by trusting its header alone.
    m_bInSync = true;
    m_bOpen = true;
    return S_OK;
}

HRESULT CMpegAudioParser::FindFirstFrame() {
    const size_t cbUsable = UsableBytes();
    MpegAudioHeader first;
    if (cbUsable >= kAudioHeaderBytes && ParseAudioHeader(m_Window.Data(), &first) &&
        first.FreeFormat()) {
        return m_Error.Set(VFW_E_UNSUPPORTED_STREAM,
                           "free-format MPEG audio (bit rate index 0 at offset %lld): only "
                           "streams with a standard bit rate can be muxed",
                           static_cast<long long>(m_Window.Offset()));
    }
    // Near the end of a block that is not the stream's end no frame can be confirmed yet, and a
    // sync found behind it could lie inside it: search only where a frame's successor is in view.
    const size_t cbSearch =
        m_Window.SourceEnded() ? cbUsable : cbUsable - (kMaxAudioFrameBytes + kAudioHeaderBytes);
    size_t i = 0;
    while (i < cbSearch && !FrameConfirmedAt(i, cbUsable, nullptr, &first)) {
        ++i;
    }
    if (i == cbSearch) {
        return m_Error.Set(VFW_E_INVALID_FILE_FORMAT,
                           "not an MPEG audio stream: no run of frames in the first %zu bytes",
                           cbUsable);
    }
    m_Format.header = first;
    std::memcpy(m_Format.rgbHeader, m_Window.Data() + i, kAudioHeaderBytes);
    m_llSkipped += static_cast<LONGLONG>(i);
    m_Window.Consume(i);
    return S_OK;
}

HRESULT CMpegAudioParser::ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) {
    if (pBuffer == nullptr || pSample == nullptr) {
        return E_POINTER;
    }
    if (cbBuffer == 0) {
        return E_INVALIDARG;
    }
    if (!m_bOpen) {
        return E_UNEXPECTED;
    }
    if (FAILED(m_Error.Result())) {
        return m_Error.Result();
    }
    *pSample = ElementarySample{};
    // With part of a frame still owed, the search is passed over and the sample keeps its cleared
    // time and sync flags: only a frame's first piece carries them.
    if (m_cbFrameLeft == 0) {
        for (;;) {
            const HRESULT hr = Fill(kLookahead);
            if (FAILED(hr)) {
                return hr;
            }
            const size_t cbUsable = UsableBytes();
            // What remains can only be a trailing ID3v1 tag or nothing. Later calls come back here
            // and add 0.
            if (cbUsable == 0) {
                m_llTagBytes += static_cast<LONGLONG>(m_Window.Available());
                m_Window.Consume(m_Window.Available());
                return S_FALSE;
            }
            MpegAudioHeader h;
            const bool bFrame = m_bInSync ? StreamHeaderAt(0, cbUsable, &m_Format.header, &h)
                                          : FrameConfirmedAt(0, cbUsable, &m_Format.header, &h);
            // Reached only in sync and at the stream's end: a confirmed frame fits by definition,
            // and kLookahead exceeds the longest frame. The next round then ends the stream.
            if (bFrame && h.cbFrame > cbUsable) {
                m_llCut += static_cast<LONGLONG>(cbUsable);
                m_Window.Consume(cbUsable);
                continue;
            }
            if (bFrame) {
                m_bInSync = true;
                m_cbFrameLeft = h.cbFrame;
                pSample->bTimeValid = true;
                pSample->bSyncPoint = true;
                // The stop time is computed from the same count as the next frame's start, so
                // consecutive frames meet without a gap.
                pSample->rtStart = TimeOfSamples(m_llSamples);
                m_llSamples += h.uSamplesPerFrame;
                pSample->rtStop = TimeOfSamples(m_llSamples);
                ++m_uFrames;
                m_BitRate.Add(h);
                break;
            }
            // Not a frame: skip to the next confirmed one, at most one frame's length at a time
            // so that the lookahead covers what follows it.
            m_bInSync = false;
            const size_t cbLimit =
                m_Window.SourceEnded() ? cbUsable : std::min(cbUsable, kMaxAudioFrameBytes + 1);
            // Position 0 has just been refused; starting at 1 makes every round consume something.
            // At the last position tried, 2881, a longest frame and the header behind it end at
            // 5766, still within kLookahead.
            size_t i = 1;
            while (i < cbLimit && !FrameConfirmedAt(i, cbUsable, &m_Format.header, &h)) {
                ++i;
            }
            m_llSkipped += static_cast<LONGLONG>(i);
            m_Window.Consume(i);
        }
    }
    // Taken before Consume, so it is the offset of this piece, not of the whole frame.
    pSample->llOffset = m_Window.Offset();
    // A 417-byte frame read into 200-byte buffers comes as 200, 200 and 17 bytes, with bSampleEnd
    // on the last.
    const size_t n = std::min(cbBuffer, m_cbFrameLeft);
    CopyMemory(pBuffer, m_Window.Data(), n);
    m_Window.Consume(n);
    m_cbFrameLeft -= n;
    pSample->cbData = n;
    pSample->bSampleEnd = m_cbFrameLeft == 0;
    return S_OK;
}

}  // namespace tarn::tarnmux
