/*
 * Turns a file, standard input or one stream of a system stream into an opened parser, and later
 * into a source filter. Open tells the kind from the prefix or the name, while OpenStreamOf takes
 * it from the stream identifier; both finish in OpenParser, which sets m_pVideo or m_pAudio to
 * match m_Kind. CreateSource hands the parser and its byte source over to the filter. The raw
 * pointers remain, so the counts can still be read after the run, with m_Kind choosing the parser.
 */
#include "muxing/graph/mux_input.h"

#include <algorithm>
#include <new>

#include "muxing/graph/pack_stream_input.h"
#include "muxing/graph/shifted_stream.h"
#include "muxing/graph/stream_description.h"

namespace tarn::tarnmux {

bool AudioRateAccepted(ULONG uRate, std::string* pReason) {
    // The limit itself is accepted: 16000 Hz passes, 11025 Hz is refused with the reason.
    if (uRate >= kMinMuxAudioSampleRate) return true;
    *pReason = "audio at " + std::to_string(uRate) + " Hz is below the " +
               std::to_string(kMinMuxAudioSampleRate) + " Hz the multiplexer accepts";
    return false;
}

HRESULT CMuxInput::Open(const std::string& path, std::unique_ptr<CMuxInput>* ppInput,
                        std::string* pReason, int* pnErrno,
                        std::unique_ptr<CInputByteSource>* ppSystemStream) {
    ppInput->reset();
    pReason->clear();
    std::unique_ptr<CMuxInput> pInput(new (std::nothrow) CMuxInput());
    if (pInput == nullptr) return E_OUTOFMEMORY;
    pInput->m_Path = path;
    std::unique_ptr<CInputByteSource> pSource;
    int nErrno = 0;
    HRESULT hr = CInputByteSource::Open(path, &pSource, &nErrno);
    // Set before the failure check, so that the caller gets the errno along with an empty
    // *pReason, which marks an input that could not be read.
    if (pnErrno != nullptr) *pnErrno = nErrno;
    if (FAILED(hr)) return hr;
    const CInputByteSource& source = *pSource;
    pInput->m_llSize = source.Size();
    if (source.PrefixBytes() == 0) {
        *pReason = "the input is empty";
        return VFW_E_FILE_TOO_SHORT;
    }
    // Packs are packs whatever the name says; the video parser would take them for pictures.
    hr = AcceptPackStream(DetectPackStream(source.Prefix(), source.PrefixBytes()), pReason);
    // Only the prefix has been looked at and nothing taken through Read, so whoever receives the
    // source still gets the input from its first byte, even from a pipe.
    if (hr == S_FALSE && ppSystemStream != nullptr) *ppSystemStream = std::move(pSource);
    if (hr != S_OK) return hr;
    pInput->m_Kind =
        DetectStreamKind(source.Prefix(), source.PrefixBytes(), source.PrefixIsWhole());
    // Bytes in front of a pack: a system stream with leading bytes, read past with a warning.
    if (pInput->m_Kind == StreamKind::Unknown &&
        FindLeadingPack(source.Prefix(), source.PrefixBytes())) {
        if (ppSystemStream != nullptr) *ppSystemStream = std::move(pSource);
        return S_FALSE;
    }
    // Bytes in front of the first header hide the kind; the name may still tell it, and the
    // parser then skips those bytes or says what is wrong.
    if (pInput->m_Kind == StreamKind::Unknown) pInput->m_Kind = StreamKindFromName(path.c_str());
    // Neither the content nor the name told the kind, so there is no parser to choose.
    if (pInput->m_Kind == StreamKind::Unknown) {
        *pReason =
            "neither MPEG-1 video nor MPEG audio: it begins with no video sequence header and "
            "no run of MPEG audio frames";
        return VFW_E_UNSUPPORTED_STREAM;
    }
    // Audio comes at a few kilobytes a second: small blocks keep many inputs' memory down.
    if (pInput->m_Kind == StreamKind::MpegAudio) {
        // This has to come before OpenParser, since the parser may read past the prefix as it
        // opens and the block size must be set by then.
        pSource->SetReadAheadBlockBytes(CReadAheadByteSource::kSmallBlockBytes);
    }
    pInput->m_pOwnedSource = std::move(pSource);
    // On failure pInput is destroyed together with its source, and *ppInput stays null as set at
    // the start.
    hr = pInput->OpenParser(pReason);
    if (FAILED(hr)) return hr;
    *ppInput = std::move(pInput);
    return S_OK;
}

HRESULT CMuxInput::OpenStreamOf(const std::string& path, BYTE bStreamId, LONGLONG llPayloadBytes,
                                std::unique_ptr<CMuxInput>* ppInput, std::string* pReason,
                                const char* pszReadPath,
                                std::optional<FIRST_PASS_FACTS> firstPass) {
    ppInput->reset();
    pReason->clear();
    // Checked here as well as in the other overload, so that a wrong identifier is refused before
    // the file is opened.
    if (!IsVideoStreamId(bStreamId) && !IsAudioStreamId(bStreamId)) return E_INVALIDARG;
    std::unique_ptr<CInputByteSource> pFile;
    // The packets are read ahead with their payload taken out, not as file bytes.
    HRESULT hr =
        CInputByteSource::Open(pszReadPath != nullptr ? pszReadPath : path, &pFile, nullptr, false);
    if (FAILED(hr)) return hr;
    std::unique_ptr<IByteSource> pPayload(
        new (std::nothrow) CReadAheadPayloadSource(std::move(pFile), bStreamId, firstPass));
    if (pPayload == nullptr) return E_OUTOFMEMORY;
    // The other overload does the rest. It gets path, not pszReadPath, so the input keeps its own
    // name even when the bytes come from a copy.
    return OpenStreamOf(path, bStreamId, llPayloadBytes, std::move(pPayload), ppInput, pReason);
}

HRESULT CMuxInput::OpenStreamOf(const std::string& path, BYTE bStreamId, LONGLONG llPayloadBytes,
                                std::unique_ptr<IByteSource> pPayload,
                                std::unique_ptr<CMuxInput>* ppInput, std::string* pReason) {
    ppInput->reset();
    pReason->clear();
    // Guards the choice of kind below, where whatever is not video is taken for audio.
    if (!IsVideoStreamId(bStreamId) && !IsAudioStreamId(bStreamId)) return E_INVALIDARG;
    std::unique_ptr<CMuxInput> pInput(new (std::nothrow) CMuxInput());
    if (pInput == nullptr) return E_OUTOFMEMORY;
    pInput->m_Path = path;
    pInput->m_bSourceStreamId = bStreamId;
    // The size is that of this stream's payload, not of the whole file, so that it can be set
    // against the bytes this input delivers.
    pInput->m_llSize = llPayloadBytes;
    pInput->m_Kind = IsVideoStreamId(bStreamId) ? StreamKind::Mpeg1Video : StreamKind::MpegAudio;
    pInput->m_pOwnedSource = std::move(pPayload);
    // Must be set before OpenParser, which passes it to the audio parser's constructor; later
    // changes would have no effect.
    pInput->m_cbAudioWindow = kSharedReadAudioWindow;
    const HRESULT hr = pInput->OpenParser(pReason);
    if (FAILED(hr)) return hr;
    *ppInput = std::move(pInput);
    return S_OK;
}

HRESULT CMuxInput::OpenParser(std::string* pReason) {
    if (m_Kind == StreamKind::Mpeg1Video) {
        m_pOwnedVideo.reset(new (std::nothrow) CMpeg1VideoParser(m_pOwnedSource.get()));
        if (m_pOwnedVideo == nullptr) return E_OUTOFMEMORY;
        // The raw pointer is kept beside the owning one because CreateSource moves the owner away,
        // while Frames, Duration and the other counts still need the parser.
        m_pVideo = m_pOwnedVideo.get();
        const HRESULT hr = m_pVideo->Open();
        if (FAILED(hr)) *pReason = m_pVideo->Error().Text();
        return hr;
    }
    // The parser reads from m_pOwnedSource through a plain pointer, so the source must live as
    // long as the parser does.
    m_pOwnedAudio.reset(new (std::nothrow) CMpegAudioParser(m_pOwnedSource.get(), m_cbAudioWindow));
    if (m_pOwnedAudio == nullptr) return E_OUTOFMEMORY;
    m_pAudio = m_pOwnedAudio.get();
    const HRESULT hr = m_pAudio->Open();
    if (FAILED(hr)) {
        *pReason = m_pAudio->Error().Text();
        return hr;
    }
    // The rate is known only once the parser has opened. A stream at 11025 Hz therefore parses
    // well and is still refused here, with VFW_E_TYPE_NOT_ACCEPTED and the reason in *pReason.
    return AudioRateAccepted(m_pAudio->Format().header.uSampleRate, pReason)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

std::string CMuxInput::Description() const {
    return m_Kind == StreamKind::Mpeg1Video ? DescribeVideo(VideoFormat())
                                            : DescribeAudio(AudioFormat(), &m_pAudio->BitRate());
}

HRESULT CMuxInput::ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample,
                              std::string* pReason) {
    // The source is gone once CreateSource has handed it over. Reading here as well would take
    // pieces away from the filter.
    if (m_pOwnedSource == nullptr) return E_UNEXPECTED;
    const bool bVideo = m_Kind == StreamKind::Mpeg1Video;
    const HRESULT hr = bVideo ? m_pVideo->ReadSample(pBuffer, cbBuffer, pSample)
                              : m_pAudio->ReadSample(pBuffer, cbBuffer, pSample);
    // S_FALSE is no failure and passes through with *pReason untouched.
    if (FAILED(hr)) *pReason = bVideo ? m_pVideo->Error().Text() : m_pAudio->Error().Text();
    return hr;
}

// Asks for recording. A repeated call before CreateSource returns the same object, and the caller
// must not delete it, as m_pRanges owns it.
CDeliveredRanges* CMuxInput::RecordDeliveredRanges() {
    // A system stream's pieces are placed in its stream's payload, not in the file.
    if (m_bSourceStreamId || m_pCounted != nullptr) return nullptr;
    if (m_pRanges == nullptr) m_pRanges.reset(new (std::nothrow) CDeliveredRanges());
    return m_pRanges.get();
}

// Wraps the parser in layers from the inside out: the elementary stream, the time shift if a clock
// is set, then the counter, which goes to the filter. SetClock and RecordDeliveredRanges must
// therefore be called before it to have an effect on the source.
HRESULT CMuxInput::CreateSource(CPacingWindow* pWindow, CElementarySourceFilter** ppFilter) {
    *ppFilter = nullptr;
    if (m_pOwnedSource == nullptr) return E_UNEXPECTED;
    std::unique_ptr<IElementaryStream> pStream;
    if (m_Kind == StreamKind::Mpeg1Video) {
        // Parser and byte source move together, since the one reads from the other. Once they have
        // moved, m_pOwnedSource is null and a second call ends in E_UNEXPECTED.
        pStream.reset(new (std::nothrow)
                          CMpeg1VideoStream(std::move(m_pOwnedVideo), std::move(m_pOwnedSource)));
    } else {
        pStream.reset(new (std::nothrow)
                          CMpegAudioStream(std::move(m_pOwnedAudio), std::move(m_pOwnedSource)));
    }
    if (pStream == nullptr) return E_OUTOFMEMORY;
    if (m_pClock != nullptr) {
        pStream.reset(new (std::nothrow) CShiftedStream(std::move(pStream), m_pClock, m_iClockStream));
        if (pStream == nullptr) return E_OUTOFMEMORY;
    }
    // The counter is outermost, so it sees the pieces as the filter receives them. Without
    // recorded ranges it gets a null pointer and only counts.
    std::unique_ptr<CCountedStream> pCounted(
        new (std::nothrow) CCountedStream(std::move(pStream), m_pRanges.get()));
    if (pCounted == nullptr) return E_OUTOFMEMORY;
    // Taken before the move empties pCounted, and stored in m_pCounted only on success, when the
    // filter keeps the stream alive. After a failure BytesDelivered goes on returning 0.
    CCountedStream* pCountedView = pCounted.get();
    const HRESULT hr = CElementarySourceFilter::Create(std::move(pCounted), pWindow, ppFilter);
    if (SUCCEEDED(hr)) m_pCounted = pCountedView;
    return hr;
}

// Asks the clock for the shift at position 0, the stream's first unit. Without a clock, or when
// the clock fails, the offset is 0; uSameUntil is needed only for the call.
REFERENCE_TIME CMuxInput::TimeOffset() const {
    REFERENCE_TIME rtShift = 0;
    ULONG uSameUntil = 0;
    if (m_pClock == nullptr || FAILED(m_pClock->ShiftOf(m_iClockStream, 0, &rtShift, &uSameUntil))) {
        return 0;
    }
    return rtShift;
}

// Gives 0 until CreateSource has succeeded, so a progress display may ask early.
LONGLONG CMuxInput::BytesDelivered() const {
    return m_pCounted != nullptr ? m_pCounted->BytesDelivered() : 0;
}

// Video counts pictures and audio counts frames. Only the parser that matches m_Kind exists, so
// the choice also keeps a null pointer from being used.
ULONG CMuxInput::Frames() const {
    return m_Kind == StreamKind::Mpeg1Video ? m_pVideo->PictureCount() : m_pAudio->FrameCount();
}

REFERENCE_TIME CMuxInput::Duration() const {
    return m_Kind == StreamKind::Mpeg1Video ? m_pVideo->Duration() : m_pAudio->Duration();
}

LONGLONG CMuxInput::SkippedBytes() const {
    return m_Kind == StreamKind::Mpeg1Video ? m_pVideo->SkippedBytes() : m_pAudio->SkippedBytes();
}

LONGLONG CMuxInput::CutBytes() const {
    return m_Kind == StreamKind::Mpeg1Video ? m_pVideo->CutBytes() : m_pAudio->CutBytes();
}

// Audio has no such codes to report, so the caller gets an empty result and need not check the
// kind first.
SystemCodesInVideo CMuxInput::SystemCodes() const {
    return m_Kind == StreamKind::Mpeg1Video ? m_pVideo->SystemCodes() : SystemCodesInVideo{};
}

EncoderHeaderFrame CMuxInput::EncoderHeader() const {
    return m_Kind == StreamKind::MpegAudio ? m_pAudio->EncoderHeader() : EncoderHeaderFrame{};
}

std::optional<CutPicture> CMuxInput::LastPictureCut() const {
    // An empty optional for audio looks the same to the caller as a video whose last picture is
    // whole.
    if (m_Kind != StreamKind::Mpeg1Video) return std::nullopt;
    return m_pVideo->LastPictureCut();
}

}  // namespace tarn::tarnmux
