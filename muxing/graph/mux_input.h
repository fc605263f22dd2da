// One input of a mux run: opened, its kind told from its content and its parser opened, so
// that an input that cannot be muxed is refused before anything is written. Its source filter
// is made from it afterwards, and its counts are read once the run has stopped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "muxing/filters/elementary_source.h"
#include "muxing/graph/counted_stream.h"
#include "muxing/graph/delivered_ranges.h"
#include "muxing/graph/input_byte_source.h"
#include "muxing/graph/source_clock.h"
#include "muxing/parsers/stream_detection.h"
#include "muxing/parsers/stream_payload_source.h"

namespace tarn::tarnmux {

// The window of an audio parser that reads its payload from a shared read of a system stream.
constexpr size_t kSharedReadAudioWindow = 64 * 1024;
// The window of an audio file's parser. Audio comes at a few kilobytes a second: a quarter of a
// megabyte holds seconds of it, and sixteen inputs' windows stay small. Bytes in front of the
// first frames are searched that far.
constexpr size_t kAudioFileWindow = 256 * 1024;

// The multiplexer refuses audio below this rate.
constexpr ULONG kMinMuxAudioSampleRate = 16000;

// False, with the reason in words, for a sample rate the multiplexer refuses.
bool AudioRateAccepted(ULONG uRate, std::string* pReason);

class CMuxInput {
public:
    // Opens path ("-": standard input) and checks that it can be muxed. On failure *pReason
    // says why in words, without the file's name, or stays empty when the file could not be
    // read; *pnErrno (when given) is then the errno of the failed system call. S_FALSE without
    // an input when path is an MPEG-1 system stream, whose streams OpenStreamOf opens one by
    // one; *ppSystemStream (when given) then takes the opened input, still to be read from its
    // start.
    static HRESULT Open(const std::string& path, std::unique_ptr<CMuxInput>* ppInput,
                        std::string* pReason, int* pnErrno = nullptr,
                        std::unique_ptr<CInputByteSource>* ppSystemStream = nullptr);
    // Opens stream bStreamId of the system stream file at path as an input, its parser reading
    // the payload of the stream's packets; llPayloadBytes is its size for the progress line
    // (-1 when unknown). pszReadPath, when given, is where the bytes are read instead (a copy
    // of a pipe); path still names the input. With firstPass, a read that finds the input
    // other than the first pass did fails with kInputChangedResult.
    static HRESULT OpenStreamOf(const std::string& path, BYTE bStreamId, LONGLONG llPayloadBytes,
                                std::unique_ptr<CMuxInput>* ppInput, std::string* pReason,
                                const char* pszReadPath = nullptr,
                                std::optional<FIRST_PASS_FACTS> firstPass = std::nullopt);
    // The same with the stream's payload read from pPayload (the share of one read of the
    // system stream that all its streams take from).
    static HRESULT OpenStreamOf(const std::string& path, BYTE bStreamId, LONGLONG llPayloadBytes,
                                std::unique_ptr<IByteSource> pPayload,
                                std::unique_ptr<CMuxInput>* ppInput, std::string* pReason);

    const std::string& Path() const { return m_Path; }
    // The stream of a system stream this input is, none for an elementary stream.
    std::optional<BYTE> SourceStreamId() const { return m_bSourceStreamId; }
    // Added to the times the source delivers, unit by unit: a stream of a system stream keeps
    // its source's clock, stream iStream of pClock. TimeOffset is the first unit's shift, its
    // start offset (waiting for it to be final).
    REFERENCE_TIME TimeOffset() const;
    void SetClock(std::shared_ptr<CSourceClock> pClock, size_t iStream) {
        m_pClock = std::move(pClock);
        m_iClockStream = iStream;
    }
    StreamKind Kind() const { return m_Kind; }
    // The input's size in bytes, -1 when it is not a regular file.
    LONGLONG Size() const { return m_llSize; }
    // The first sequence header's or the first frame's format, by kind.
    const Mpeg1VideoFormat& VideoFormat() const { return m_pVideo->Format(); }
    const MpegAudioFormat& AudioFormat() const { return m_pAudio->Format(); }
    // "MPEG-1 video 352x288 25 fps", "MPEG-1 Layer II 48 kHz stereo 192 kb/s".
    std::string Description() const;

    // Reads the next piece straight from the parser, for an input that no source took over
    // (verification reads every input again): as the parsers' ReadSample.
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample,
                       std::string* pReason);

    // Before CreateSource, for an elementary stream: its source records where each delivered
    // byte lies in the file. Null for a stream of a system stream, or without the memory.
    CDeliveredRanges* RecordDeliveredRanges();
    // What RecordDeliveredRanges made, null otherwise.
    CDeliveredRanges* DeliveredRanges() const { return m_pRanges.get(); }

    // Makes the input's source filter, which takes the parser over; once only.
    HRESULT CreateSource(CPacingWindow* pWindow, CElementarySourceFilter** ppFilter);

    // Readable from any thread.
    LONGLONG BytesDelivered() const;
    // The parser's counts: read only while the source is stopped.
    ULONG Frames() const;
    REFERENCE_TIME Duration() const;
    // Bytes between frames (or before the first sequence header) that belong to no frame.
    LONGLONG SkippedBytes() const;
    // Bytes at the end that the stream's end cut short.
    LONGLONG CutBytes() const;
    // Video only (nothing for audio): system start codes met, and a last picture cut short.
    SystemCodesInVideo SystemCodes() const;
    std::optional<CutPicture> LastPictureCut() const;
    // Audio only: the encoder's header frame left out in front of the audio.
    EncoderHeaderFrame EncoderHeader() const;

private:
    CMuxInput() = default;
    HRESULT OpenParser(std::string* pReason);

    std::string m_Path;
    StreamKind m_Kind = StreamKind::Unknown;
    std::optional<BYTE> m_bSourceStreamId;
    std::shared_ptr<CSourceClock> m_pClock;
    size_t m_iClockStream = 0;
    // The audio parser fills its window when it opens: from a shared read, the other streams'
    // bytes up to that point are held meanwhile.
    size_t m_cbAudioWindow = kAudioFileWindow;
    LONGLONG m_llSize = -1;
    // Owned here until the source filter takes them over; the raw pointers stay valid while
    // that filter lives.
    std::unique_ptr<IByteSource> m_pOwnedSource;
    std::unique_ptr<CMpeg1VideoParser> m_pOwnedVideo;
    std::unique_ptr<CMpegAudioParser> m_pOwnedAudio;
    CMpeg1VideoParser* m_pVideo = nullptr;
    CMpegAudioParser* m_pAudio = nullptr;
    CCountedStream* m_pCounted = nullptr;
    // Outlives the source, for the check that reads the ranges after the run.
    std::unique_ptr<CDeliveredRanges> m_pRanges;
};

}  // namespace tarn::tarnmux
