#include "MPEGMux/mpeg1/mpeg1_header_writer.h"

#include <array>

#include "MPEGMux/mpeg1/mpeg1_fields.h"

namespace {

constexpr std::array<BYTE, 4> kPackStartCode = {0x00, 0x00, 0x01, 0xBA};
constexpr std::array<BYTE, 4> kSystemHeaderStartCode = {0x00, 0x00, 0x01, 0xBB};
constexpr std::array<BYTE, 4> kEndCode = {0x00, 0x00, 0x01, 0xB9};
constexpr std::array<BYTE, 3> kPacketStartCodePrefix = {0x00, 0x00, 0x01};

constexpr BYTE kNoTimeStamps = 0x0F;
constexpr BYTE kReservedByte = 0xFF;

constexpr DWORD kPacketHeaderRestWithTimes = 12;    // STD fields, PTS and DTS
constexpr DWORD kPacketHeaderRestWithoutTimes = 3;  // STD fields, 0x0F

}  // namespace

CMpeg1HeaderWriter::CMpeg1HeaderWriter(IByteSink* pSink, const IMpeg1StreamList* pStreams)
    : m_pSink(pSink), m_pStreams(pStreams) {}

HRESULT CMpeg1HeaderWriter::WritePackHeader(REFERENCE_TIME rtScr) {
    HRESULT hr = PushBytes(m_pSink, kPackStartCode);
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink,
                       EncodeTimeStamp(kTimeStampPrefixScr, ReferenceTimeToClock90k(rtScr)));
    }
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink, kMpeg1RateField);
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
    const int cbHeaderLength = (nAudio + nVideo + 2) * 3;

    HRESULT hr = PushBytes(m_pSink, kSystemHeaderStartCode);
    if (SUCCEEDED(hr)) {
        const std::array<BYTE, 2> length = {static_cast<BYTE>(cbHeaderLength >> 8),
                                            static_cast<BYTE>(cbHeaderLength)};
        hr = PushBytes(m_pSink, length);
    }
    if (SUCCEEDED(hr)) {
        hr = PushBytes(m_pSink, kMpeg1RateField);
    }
    if (SUCCEEDED(hr)) {
        // audio_bound, fixed_flag 1, CSPS_flag 0; both lock flags, marker, video_bound.
        const std::array<BYTE, 3> bounds = {static_cast<BYTE>((nAudio << 2) | 0x02),
                                            static_cast<BYTE>(0xE0 | nVideo), kReservedByte};
        hr = PushBytes(m_pSink, bounds);
    }
    MPEG1_STREAM_ENTRY stream{};
    for (int i = 0; SUCCEEDED(hr) && m_pStreams->GetStream(i, &stream); ++i) {
        if (stream.kind == Mpeg1StreamKind::Other) {
            continue;
        }
        const WORD wBound = StdBufferBound(stream.kind, stream.cbBufferSize);
        const BYTE bScaleBits = stream.kind == Mpeg1StreamKind::Audio ? 0xC0 : 0xE0;
        const std::array<BYTE, 3> entry = {static_cast<BYTE>(stream.nStreamId),
                                           static_cast<BYTE>(bScaleBits | (wBound >> 8)),
                                           static_cast<BYTE>(wBound)};
        hr = PushBytes(m_pSink, entry);
    }
    if (SUCCEEDED(hr)) {
        m_bSystemHeaderWritten = true;
    }
    return hr;
}

HRESULT CMpeg1HeaderWriter::WritePacketHeader(const MPEG1_STREAM_ENTRY& stream, DWORD cbPayload,
                                              const REFERENCE_TIME* prtTime) {
    if (cbPayload > kMpeg1MaxPacketPayload) {
        return E_INVALIDARG;
    }
    const DWORD cbPacketLength =
        cbPayload + (prtTime ? kPacketHeaderRestWithTimes : kPacketHeaderRestWithoutTimes);
    const WORD wBound = StdBufferBound(stream.kind, stream.cbBufferSize);
    // '01', STD_buffer_scale (0 for audio in 128-byte units, 1 otherwise), STD_buffer_size.
    const BYTE bScaleBits = stream.kind == Mpeg1StreamKind::Audio ? 0x40 : 0x60;

    HRESULT hr = PushBytes(m_pSink, kPacketStartCodePrefix);
    if (SUCCEEDED(hr)) {
        const std::array<BYTE, 5> fields = {
            static_cast<BYTE>(stream.nStreamId), static_cast<BYTE>(cbPacketLength >> 8),
            static_cast<BYTE>(cbPacketLength), static_cast<BYTE>(bScaleBits | (wBound >> 8)),
            static_cast<BYTE>(wBound)};
        hr = PushBytes(m_pSink, fields);
    }
    if (SUCCEEDED(hr)) {
        if (prtTime) {
            const LONGLONG llClock = ReferenceTimeToClock90k(*prtTime);
            hr = PushBytes(m_pSink, EncodeTimeStamp(kTimeStampPrefixPtsBeforeDts, llClock));
            if (SUCCEEDED(hr)) {
                hr = PushBytes(m_pSink, EncodeTimeStamp(kTimeStampPrefixDts, llClock));
            }
        } else {
            const std::array<BYTE, 1> none = {kNoTimeStamps};
            hr = PushBytes(m_pSink, none);
        }
    }
    return hr;
}

HRESULT CMpeg1HeaderWriter::WriteEndCode() { return PushBytes(m_pSink, kEndCode); }
