// Reads an MPEG-1 system stream front to back through a window, one packet at a time: its
// stream, its time stamp and its payload. Damage on the way (bytes that begin no pack, a packet
// or header that the input's end cuts short) is recorded with its byte offset and read past:
// the payload around it is kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "muxing/parsers/byte_window.h"
#include "muxing/parsers/system_stream_detection.h"

namespace tarn::tarnmux {

constexpr BYTE kPaddingStreamId = 0xBE;

// Why a stream beginning with the cb bytes at p is not an MPEG-1 system stream, in words
// (an MPEG-2 program stream is named as such); null when it is one.
const char* SystemStreamRefusal(const BYTE* p, size_t cb);

// MPEG-1 video 0xE0-0xEF, MPEG audio 0xC0-0xDF: the streams a system stream's inputs are.
bool IsVideoStreamId(BYTE bStreamId);
bool IsAudioStreamId(BYTE bStreamId);

struct SystemStreamPacket {
    LONGLONG llOffset = 0;  // of its start code
    BYTE bStreamId = 0;
    std::optional<ULONGLONG> llPts;  // 90 kHz units
    const BYTE* pPayload = nullptr;  // valid until the next call of Next
    size_t cbPayload = 0;
    // The part of the stream the packet lies in, from 0: a pack after an end code, or one whose
    // SCR is lower than the previous pack's (streams joined end to end), begins the next part.
    ULONG uPart = 0;
};

struct SystemStreamDamage {
    LONGLONG llOffset = 0;
    std::string text;
};

class CSystemStreamPacketReader {
public:
    // Room for the largest packet or system header (6 + 65535 bytes) many times over.
    static constexpr size_t kWindowBytes = size_t{1} << 20;
    // Damage kept in words; all of it is counted.
    static constexpr size_t kKeptDamage = 20;

    // llOffset: the stream offset of the source's first byte.
    explicit CSystemStreamPacketReader(IByteSource* pSource, LONGLONG llOffset = 0)
        : m_Window(pSource, kWindowBytes, llOffset) {}

    // S_OK with the next packet, S_FALSE at the end of the input (or at the stop), a read
    // failure.
    HRESULT Next(SystemStreamPacket* pPacket);

    // Makes the reader stop in front of the first pack header at llOffset or later, as if the
    // input ended there; StoppedAt gives that pack's offset, -1 when the input ended first.
    // What the reader does depends only on the bytes from where it stands, so readers that
    // stop and start at the same pack header read a stream in pieces just as one reader would.
    void StopAtPackFrom(LONGLONG llOffset) { m_llStopAt = llOffset; }
    LONGLONG StoppedAt() const { return m_llStoppedAt; }

    ULONGLONG Packs() const { return m_nPacks; }
    // Where the bytes read from the source so far end; once Next has met the input's end, the
    // input's size as this reader found it.
    LONGLONG InputEnd() const {
        return m_Window.Offset() + static_cast<LONGLONG>(m_Window.Available());
    }
    bool EndCodeSeen() const { return m_bEndCode; }
    const std::vector<SystemStreamDamage>& Damage() const { return m_Damage; }
    ULONGLONG DamageCount() const { return m_nDamage; }
    // Zero bytes skipped in front of start codes.
    ULONGLONG ZeroBytes() const { return m_cbZeroBytes; }
    // The parts read so far (see SystemStreamPacket::uPart); a reader that starts inside a
    // stream counts them from where it starts.
    ULONG Parts() const { return m_uPart + 1; }

private:
    // Moves past what lies at the window's front, up to the next packet: S_OK when one is
    // there, S_FALSE at the end.
    HRESULT SeekPacket();
    HRESULT SkipPackHeader(bool* pbCut);
    // Zero bytes in front of a start code, as Video CDs have them between packs, are no damage.
    HRESULT SkipZeroBytes();
    HRESULT Resynchronise();
    HRESULT ReadPacket(SystemStreamPacket* pPacket);
    // Parses the packet header in the cbPacket bytes at the front; false when it is damaged.
    bool ParsePacketHeader(size_t cbPacket, SystemStreamPacket* pPacket, size_t* pcbHeader) const;
    // Counts the damage and keeps the first ones in words (printf format, up to three numbers).
    void RecordDamage(LONGLONG llOffset, const char* pszFormat, unsigned long long a = 0,
                      unsigned long long b = 0, unsigned long long c = 0)
        __attribute__((format(printf, 3, 0)));

    CByteWindow m_Window;
    bool m_bInit = false;
    // The packet handed out last, consumed when the next one is asked for.
    size_t m_cbPending = 0;
    ULONGLONG m_nPacks = 0;
    bool m_bEndCode = false;
    std::vector<SystemStreamDamage> m_Damage;
    ULONGLONG m_nDamage = 0;
    ULONGLONG m_cbZeroBytes = 0;
    LONGLONG m_llStopAt = -1;
    LONGLONG m_llStoppedAt = -1;
    ULONG m_uPart = 0;
    bool m_bEndCodeBeforePack = false;
    std::optional<ULONGLONG> m_llLastScr;
};

}  // namespace tarn::tarnmux
