/*
 * Turns header values into the bytes of an MPEG-1 system stream and pushes them into a byte sink,
 * each step running only if the one before it succeeded. A pack header draws the system header in
 * behind it until one has gone out whole in the current run. The rate and the run's flag are kept
 * between calls; stream counts and buffer sizes are asked of the stream list when needed. The
 * caller orders the calls: rate first, then pack headers with their packets, the end code last.
 */
#include "MPEGMux/mpeg1/mpeg1_header_writer.h"

#include <array>

#include "MPEGMux/mpeg1/mpeg1_fields.h"

namespace {

constexpr std::array<BYTE, 4> kPackStartCode = {0x00, 0x00, 0x01, 0xBA};
constexpr std::array<BYTE, 4> kSystemHeaderStartCode = {0x00, 0x00, 0x01, 0xBB};
constexpr std::array<BYTE, 4> kEndCode = {0x00, 0x00, 0x01, 0xB9};
constexpr std::array<BYTE, 3> kPacketStartCodePrefix = {0x00, 0x00, 0x01};

constexpr BYTE kNoTimeStamps = 0x0F;
constexpr BYTE kPaddingStreamId = 0xBE;
constexpr ULONGLONG kReservedByte = 0xFF;
// The fixed bits before the STD fields: '11' in the system header, '01' in a packet header.
constexpr ULONGLONG kElevenBits = 0x3;
constexpr ULONGLONG kZeroOneBits = 0x1;

// STD_buffer_scale: 0 for audio, counted in 128-byte units; 1 otherwise, in 1024-byte units.
ULONGLONG StdBufferScale(Mpeg1StreamKind kind) { return kind == Mpeg1StreamKind::Audio ? 0 : 1; }

// After packet_length: the STD fields, then the time stamps or the 0x0F byte.
constexpr DWORD kStdFieldBytes = 2;
constexpr DWORD kOneTimeStampBytes = 5;
constexpr DWORD kBothTimeStampBytes = 10;

}  // namespace

CMpeg1HeaderWriter::CMpeg1HeaderWriter(IByteSink* pSink, const IMpeg1StreamList* pStreams)
    : m_pSink(pSink), m_pStreams(pStreams), m_RateField(kMpeg1RateField) {}

// The packed field serves both the pack headers and the system header, so the two rates agree only
// if this is called before the run's first pack. 14062 stands for 703100 bytes per second.
void CMpeg1HeaderWriter::SetRate(DWORD dwRate) {
    m_RateField = PackFields<kRateLayout>({kMarkerBit, dwRate, kMarkerBit});
}

DWORD CMpeg1HeaderWriter::SystemHeaderBytes() const {
    const int nStreams = m_pStreams->GetAudioStreamCount() + m_pStreams->GetVideoStreamCount();
    // The fixed part is 4 bytes of start code, 2 of header length, 3 of rate and 3 of bounds. One
    // audio and one video stream make 18 bytes.
    return static_cast<DWORD>(12 + 3 * nStreams);
}

HRESULT CMpeg1HeaderWriter::WritePackHeader(REFERENCE_TIME rtScr) {
    return WritePackHeaderAtClock(ReferenceTimeToClock90k(rtScr));
}

HRESULT CMpeg1HeaderWriter::WritePackHeaderAtClock(LONGLONG llScr) {
    HRESULT hr = PushBytes(m_pSink, kPackStartCode);
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink, EncodeTimeStamp(kTimeStampPrefixScr, llScr));
    }
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink, m_RateField);
    }
    if (SUCCEEDED(hr)) {
        hr = WriteSystemHeader();
    }
    return hr;
}

HRESULT CMpeg1HeaderWriter::WriteSystemHeader() {
    if (m_bSystemHeaderWritten) {
        return S_OK;
    }
    const int nAudio = m_pStreams->GetAudioStreamCount();
    const int nVideo = m_pStreams->GetVideoStreamCount();
    // Counts the bytes after the length field itself: 3 of rate, 3 of bounds and 3 per stream, so
    // 12 for one audio and one video stream. The counts must match the entries the loop below
    // writes, or the length would be wrong.
    const int cbHeaderLength = (nAudio + nVideo + 2) * 3;

    HRESULT hr = PushBytes(m_pSink, kSystemHeaderStartCode);
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink,
                       PackFields<kHeaderLengthLayout>({static_cast<ULONGLONG>(cbHeaderLength)}));
    }
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink, m_RateField);
    }
    if (SUCCEEDED(hr)) {
        // A fixed rate, not a constrained stream; both clocks locked to the system clock.
        const ULONGLONG kFixed = 1, kConstrained = 0, kAudioLocked = 1, kVideoLocked = 1;
        hr = PushBytes(m_pSink, PackFields<kSystemHeaderBoundsLayout>(
                                    {static_cast<ULONGLONG>(nAudio), kFixed, kConstrained,
                                     kAudioLocked, kVideoLocked, kMarkerBit,
                                     static_cast<ULONGLONG>(nVideo), kReservedByte}));
    }
    MPEG1_STREAM_ENTRY stream{};
    // Runs over streams of every kind until GetStream reports the end; the kind Other is passed
    // over because the counts above leave it out.
    for (int i = 0; SUCCEEDED(hr) && m_pStreams->GetStream(i, &stream); ++i) {
        if (stream.kind == Mpeg1StreamKind::Other) {
            continue;
        }
        hr = PushBytes(m_pSink, PackFields<kSystemHeaderStreamLayout>(
                                    {static_cast<ULONGLONG>(stream.nStreamId), kElevenBits,
                                     StdBufferScale(stream.kind),
                                     StdBufferBound(stream.kind, stream.cbBufferSize)}));
    }
    if (SUCCEEDED(hr)) {
        // Set only once every byte is in the sink: after a failure part way, the next pack header
        // begins the system header anew.
        m_bSystemHeaderWritten = true;
    }
    return hr;
}

HRESULT CMpeg1HeaderWriter::WritePacketHeader(const MPEG1_STREAM_ENTRY& stream, DWORD cbPayload,
                                              const REFERENCE_TIME* prtTime) {
    if (prtTime == nullptr) return WriteStampedPacketHeader(stream, cbPayload, nullptr, nullptr);
    // Both pointers name the same clock value, so a timed packet from here carries both stamps, 10
    // bytes, although they are equal.
    const LONGLONG llClock = ReferenceTimeToClock90k(*prtTime);
    return WriteStampedPacketHeader(stream, cbPayload, &llClock, &llClock);
}

HRESULT CMpeg1HeaderWriter::WriteStampedPacketHeader(const MPEG1_STREAM_ENTRY& stream,
                                                     DWORD cbPayload, const LONGLONG* pllPts,
                                                     const LONGLONG* pllDts) {
    if (cbPayload > kMpeg1MaxPacketPayload) {
        return E_INVALIDARG;
    }
    // A DTS is written only behind a PTS, so one given alone is dropped here, before the sizes are
    // worked out.
    if (pllPts == nullptr) pllDts = nullptr;
    const DWORD cbStamps = pllDts ? kBothTimeStampBytes : pllPts ? kOneTimeStampBytes : 1;
    // packet_length counts what follows it: 1000 payload bytes with both stamps give 1012. At the
    // payload limit of 61440 the sum is 61452, still within 16 bits.
    const DWORD cbPacketLength = cbPayload + kStdFieldBytes + cbStamps;
    HRESULT hr = PushBytes(m_pSink, kPacketStartCodePrefix);
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink, PackFields<kPacketHeaderLayout>(
                                    {static_cast<ULONGLONG>(stream.nStreamId), cbPacketLength,
                                     kZeroOneBits, StdBufferScale(stream.kind),
                                     StdBufferBound(stream.kind, stream.cbBufferSize)}));
    }
    if (SUCCEEDED(hr)) {
        if (pllDts) {
            hr = PushBytes(m_pSink, EncodeTimeStamp(kTimeStampPrefixPtsBeforeDts, *pllPts));
            if (SUCCEEDED(hr)) hr = PushBytes(m_pSink, EncodeTimeStamp(kTimeStampPrefixDts, *pllDts));
        } else if (pllPts) {
            hr = PushBytes(m_pSink, EncodeTimeStamp(kTimeStampPrefixPtsOnly, *pllPts));
        } else {
            const std::array<BYTE, 1> none = {kNoTimeStamps};
            hr = PushBytes(m_pSink, none);
        }
    }
    return hr;
}

// The packet takes 7 bytes plus the stuffing; with cbPadding 0 it is the header alone and its
// length field holds 1.
HRESULT CMpeg1HeaderWriter::WritePaddingPacket(WORD cbPadding) {
    // Every packet but private_stream_2's has its header fields: here only the 0x0F byte.
    const WORD cbLength = static_cast<WORD>(cbPadding + 1);
    const std::array<BYTE, 7> header = {0x00, 0x00, 0x01, kPaddingStreamId,
                                        static_cast<BYTE>(cbLength >> 8),
                                        static_cast<BYTE>(cbLength & 0xFF), kNoTimeStamps};
    HRESULT hr = PushBytes(m_pSink, header);
    const std::array<BYTE, 1> stuffing = {0xFF};
    for (WORD i = 0; SUCCEEDED(hr) && i < cbPadding; ++i) hr = PushBytes(m_pSink, stuffing);
    return hr;
}

HRESULT CMpeg1HeaderWriter::WriteEndCode() { return PushBytes(m_pSink, kEndCode); }
