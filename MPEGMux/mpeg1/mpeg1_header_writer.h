// Writes the pack, system and packet headers and the end code of an MPEG-1 system stream.
#pragma once

#include <array>

#include "MPEGMux/mpeg1/byte_sink.h"
#include "MPEGMux/mpeg1/mpeg1_stream_list.h"
#include "platform/win32/types.h"

class CMpeg1HeaderWriter {
public:
    // Neither pointer is owned; both must outlive the writer.
    CMpeg1HeaderWriter(IByteSink* pSink, const IMpeg1StreamList* pStreams);

    // Starts a new run: the next pack header is followed by the system header again.
    void OnStartStreaming() { m_bSystemHeaderWritten = false; }
    bool IsSystemHeaderWritten() const { return m_bSystemHeaderWritten; }

    // The pack header with the SCR of rtScr, then the system header if the run has none yet.
    HRESULT WritePackHeader(REFERENCE_TIME rtScr);
    // The same with the SCR as a 90 kHz clock value.
    HRESULT WritePackHeaderAtClock(LONGLONG llScr);

    // The mux_rate of every pack and the system header's rate_bound, in units of 50 bytes per
    // second; 14062 unless set.
    void SetRate(DWORD dwRate);
    // Bytes the system header takes (12 + 3 per audio or video stream).
    DWORD SystemHeaderBytes() const;

    // The packet header up to the payload; prtTime, when given, becomes both PTS and DTS.
    // A payload above the packet limit is refused with E_INVALIDARG before any byte is written.
    HRESULT WritePacketHeader(const MPEG1_STREAM_ENTRY& stream, DWORD cbPayload,
                              const REFERENCE_TIME* prtTime);
    // The same with the PTS when given, then the DTS when given (only with a PTS), as 90 kHz
    // clock values; decoder timing leaves the DTS out where it equals the PTS.
    HRESULT WriteStampedPacketHeader(const MPEG1_STREAM_ENTRY& stream, DWORD cbPayload,
                                     const LONGLONG* pllPts, const LONGLONG* pllDts);
    // A padding_stream packet: its 0x0F header byte and cbPadding bytes of 0xFF.
    HRESULT WritePaddingPacket(WORD cbPadding);

    HRESULT WriteEndCode();

private:
    // Called only after a pack header, so a system header never appears anywhere else.
    HRESULT WriteSystemHeader();

    IByteSink* const m_pSink;
    const IMpeg1StreamList* const m_pStreams;
    bool m_bSystemHeaderWritten = false;
    std::array<BYTE, 3> m_RateField;
};
