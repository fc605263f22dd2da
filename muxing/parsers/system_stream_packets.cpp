/*
 * Walks an MPEG-1 system stream inside a sliding window. Next first drops the packet it handed out
 * last, then SeekPacket moves the front over packs, zeros, end codes and damage to a packet start
 * code, and ReadPacket parses what stands there. Damaged bytes are recorded and skipped, so that
 * only read failures surface as errors. The packs passed on the way set the part number that
 * ReadPacket stamps on each packet.
 */
#include "muxing/parsers/system_stream_packets.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "systemstream/time_stamp_field.h"

namespace tarn::tarnmux {

namespace {

constexpr BYTE kEndCode = 0xB9;
constexpr BYTE kSystemHeaderCode = 0xBB;
constexpr BYTE kFirstPacketCode = 0xBC;
constexpr BYTE kPrivateStream2 = 0xBF;
constexpr size_t kPackHeaderBytes = 12;
constexpr size_t kPacketPrefixBytes = 6;  // start code, stream id, packet_length
constexpr size_t kStartCodeBytes = 4;

bool IsStartCodePrefix(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

}  // namespace

const char* SystemStreamRefusal(const BYTE* p, size_t cb) {
    switch (DetectPackStream(p, cb)) {
        case PackStreamKind::Mpeg1System:
            return nullptr;
        case PackStreamKind::Mpeg2Program:
            return "an MPEG-2 program stream: only MPEG-1 system streams can be read";
        case PackStreamKind::None:
        case PackStreamKind::UnknownPack:
            break;
    }
    return "not an MPEG-1 system stream: it does not begin with a pack start code 00 00 01 BA";
}

bool IsVideoStreamId(BYTE bStreamId) { return bStreamId >= 0xE0 && bStreamId <= 0xEF; }

bool IsAudioStreamId(BYTE bStreamId) { return bStreamId >= 0xC0 && bStreamId <= 0xDF; }

// The count goes up first, so it stays right when the list is full or memory runs out. Text beyond
// 199 characters is cut off.
void CSystemStreamPacketReader::RecordDamage(LONGLONG llOffset, const char* pszFormat,
                                             unsigned long long a, unsigned long long b,
                                             unsigned long long c) {
    ++m_nDamage;
    if (m_Damage.size() >= kKeptDamage) return;
    char sz[200];
    std::snprintf(sz, sizeof sz, pszFormat, a, b, c);
    // Without the memory for its words the damage is still counted.
    try {
        m_Damage.push_back({llOffset, sz});
    } catch (const std::bad_alloc&) {
    }
}

HRESULT CSystemStreamPacketReader::Next(SystemStreamPacket* pPacket) {
    if (!m_bInit) {
        const HRESULT hr = m_Window.Init();
        if (FAILED(hr)) return hr;
        m_bInit = true;
    }
    // The last packet is consumed only now because the caller's pPayload points into the window;
    // consuming it in ReadPacket would break the promise that it stays valid until this call.
    m_Window.Consume(m_cbPending);
    m_cbPending = 0;
    for (;;) {
        HRESULT hr = SeekPacket();
        if (hr != S_OK) return hr;
        hr = ReadPacket(pPacket);
        // S_FALSE: the packet was damaged and left out; read on.
        if (hr != S_FALSE) return hr;
    }
}

// Decides by the bytes at the window's front and loops until a packet start code stands there.
// Apart from the packet, the stop and the end of the input, each branch consumes something, which
// keeps the loop moving.
HRESULT CSystemStreamPacketReader::SeekPacket() {
    for (;;) {
        // Asks for a whole pack header although four bytes would do for the choice below:
        // SkipPackHeader takes fewer than 12 available bytes to mean that the input ends there.
        const HRESULT hr = m_Window.Ensure(kPackHeaderBytes);
        if (FAILED(hr)) return hr;
        const size_t cb = m_Window.Available();
        const BYTE* d = m_Window.Data();
        if (cb == 0) return S_FALSE;
        if (cb < kStartCodeBytes) {
            if (std::all_of(d, d + cb, [](BYTE b) { return b == 0; })) {
                m_cbZeroBytes += cb;
            } else {
                RecordDamage(m_Window.Offset(), "the input ends with %llu bytes that begin no pack",
                             cb);
            }
            m_Window.Consume(cb);
            return S_FALSE;
        }
        HRESULT hrStep = S_OK;
        if (d[0] == 0 && !IsStartCodePrefix(d)) {
            hrStep = SkipZeroBytes();
        } else if (!IsStartCodePrefix(d)) {
            hrStep = Resynchronise();
        } else if (d[3] >= kFirstPacketCode) {
            return S_OK;
        } else if (d[3] == kPackStartCode) {
            // Tested before the header is consumed or counted, so the pack is left to the reader
            // that starts at this offset and is not counted twice. A negative m_llStopAt means no
            // stop.
            if (m_llStopAt >= 0 && m_Window.Offset() >= m_llStopAt) {
                m_llStoppedAt = m_Window.Offset();
                return S_FALSE;
            }
            bool bCut = false;
            hrStep = SkipPackHeader(&bCut);
            if (bCut) return S_FALSE;
        } else if (d[3] == kEndCode) {
            m_bEndCode = true;
            // An end code ahead of the first pack closes nothing, so it must not start a new part.
            m_bEndCodeBeforePack = m_nPacks > 0;
            m_Window.Consume(kStartCodeBytes);
        } else {
            // Left here are the codes below 0xB9 and a system header that does not directly follow
            // a pack header.
            hrStep = Resynchronise();
        }
        if (FAILED(hrStep)) return hrStep;
    }
}

HRESULT CSystemStreamPacketReader::SkipPackHeader(bool* pbCut) {
    const LONGLONG llOffset = m_Window.Offset();
    const PackStreamKind kind = DetectPackStream(m_Window.Data(), m_Window.Available());
    if (m_Window.Available() < kPackHeaderBytes) {
        RecordDamage(llOffset, "the input ends inside a pack header");
        m_Window.Consume(m_Window.Available());
        *pbCut = true;
        return S_OK;
    }
    // The 12-byte length is an MPEG-1 matter, so a header of another kind cannot be stepped over
    // by size; the search for the next pack takes over.
    if (kind != PackStreamKind::Mpeg1System) {
        RecordDamage(llOffset, kind == PackStreamKind::Mpeg2Program
                                   ? "an MPEG-2 pack header in an MPEG-1 system stream"
                                   : "a pack header of an unknown kind");
        return Resynchronise();
    }
    ++m_nPacks;
    const ULONGLONG llScr = DecodeTimeStampField(m_Window.Data() + kStartCodeBytes);
    // Either sign starts a part, and both together start just one. An SCR equal to the last one
    // does not, and the first pack stays in part 0 because m_llLastScr is still empty.
    if (m_bEndCodeBeforePack || (m_llLastScr && llScr < *m_llLastScr)) ++m_uPart;
    m_bEndCodeBeforePack = false;
    m_llLastScr = llScr;
    m_Window.Consume(kPackHeaderBytes);
    HRESULT hr = m_Window.Ensure(kPacketPrefixBytes);
    if (FAILED(hr)) return hr;
    const BYTE* d = m_Window.Data();
    if (m_Window.Available() < kPacketPrefixBytes || !IsStartCodePrefix(d) ||
        d[3] != kSystemHeaderCode) {
        return S_OK;
    }
    // The length field counts the bytes after itself: 00 0C gives 6 + 12 = 18 bytes to skip.
    const size_t cbHeader = kPacketPrefixBytes + ((size_t{d[4]} << 8) | d[5]);
    hr = m_Window.Ensure(cbHeader);
    if (FAILED(hr)) return hr;
    if (m_Window.Available() < cbHeader) {
        RecordDamage(m_Window.Offset(), "the input ends inside a system header");
        m_Window.Consume(m_Window.Available());
        *pbCut = true;
        return S_OK;
    }
    m_Window.Consume(cbHeader);
    return S_OK;
}

// Drops one zero at a time until a start code prefix stands at the front: 00 00 00 00 01 BA loses
// two zeros and both are counted. With fewer than four bytes left it returns S_OK and leaves them
// to SeekPacket, which handles the input's tail.
HRESULT CSystemStreamPacketReader::SkipZeroBytes() {
    for (;;) {
        const HRESULT hr = m_Window.Ensure(kStartCodeBytes);
        if (FAILED(hr)) return hr;
        const BYTE* d = m_Window.Data();
        const size_t cb = m_Window.Available();
        if (cb < kStartCodeBytes || d[0] != 0) break;
        if (IsStartCodePrefix(d)) return S_OK;
        m_Window.Consume(1);
        ++m_cbZeroBytes;
    }
    // Zeros that lead to no start code are damage like any other bytes.
    return m_Window.Available() < kStartCodeBytes ? S_OK : Resynchronise();
}

// Searches for the next pack start code or end code; packet start codes do not stop it, so packets
// up to the next pack are skipped with the damage. The first byte is dropped up front, since
// otherwise a rejected pack header would be found again at the same place.
HRESULT CSystemStreamPacketReader::Resynchronise() {
    const LONGLONG llFrom = m_Window.Offset();
    m_Window.Consume(1);
    for (;;) {
        const HRESULT hr = m_Window.Ensure(kStartCodeBytes);
        if (FAILED(hr)) return hr;
        const size_t cb = m_Window.Available();
        const BYTE* d = m_Window.Data();
        if (cb < kStartCodeBytes) {
            m_Window.Consume(cb);
            break;
        }
        size_t i = 0;
        while (i + kStartCodeBytes <= cb &&
               !(IsStartCodePrefix(d + i) && (d[i + 3] == kPackStartCode || d[i + 3] == kEndCode)))
            ++i;
        if (i + kStartCodeBytes <= cb) {
            m_Window.Consume(i);
            break;
        }
        // Keeps the last three bytes, because a start code may straddle the window's end: 00 00 01
        // here and BA in the bytes read next.
        m_Window.Consume(cb - (kStartCodeBytes - 1));
    }
    RecordDamage(llFrom,
                 "%llu bytes that begin no pack were skipped (a lost or damaged "
                 "pack)",
                 static_cast<unsigned long long>(m_Window.Offset() - llFrom));
    return S_OK;
}

bool CSystemStreamPacketReader::ParsePacketHeader(size_t cbPacket, SystemStreamPacket* pPacket,
                                                  size_t* pcbHeader) const {
    const BYTE* d = m_Window.Data();
    size_t i = kPacketPrefixBytes;
    // These two stream kinds carry no stuffing, buffer size or time stamps; their payload starts
    // right behind the length.
    if (pPacket->bStreamId == kPaddingStreamId || pPacket->bStreamId == kPrivateStream2) {
        *pcbHeader = i;
        return true;
    }
    while (i < cbPacket && d[i] == 0xFF) ++i;
    // Bits 01 mark the optional two-byte buffer size field.
    if (i + 2 <= cbPacket && (d[i] & 0xC0) == 0x40) i += 2;
    if (i >= cbPacket) return false;
    const BYTE bPrefix = d[i] >> 4;
    // A prefix of 2 means a PTS alone, 3 a PTS and a DTS, of which only the PTS is decoded;
    // otherwise the single byte 0x0F must say there is neither. For example, FF FF 60 2E 21 after
    // the prefix moves i from 6 to 8 to 10, and the header is 15 bytes long.
    const size_t cbTimes = bPrefix == 0x2 ? 5 : bPrefix == 0x3 ? 10 : 1;
    if (cbTimes == 1 && d[i] != 0x0F) return false;
    if (i + cbTimes > cbPacket) return false;
    if (cbTimes != 1) pPacket->llPts = DecodeTimeStampField(d + i);
    *pcbHeader = i + cbTimes;
    return true;
}

HRESULT CSystemStreamPacketReader::ReadPacket(SystemStreamPacket* pPacket) {
    *pPacket = {};
    pPacket->llOffset = m_Window.Offset();
    HRESULT hr = m_Window.Ensure(kPacketPrefixBytes);
    if (FAILED(hr)) return hr;
    if (m_Window.Available() < kPacketPrefixBytes) {
        RecordDamage(pPacket->llOffset, "the input ends inside a packet header");
        m_Window.Consume(m_Window.Available());
        return S_FALSE;
    }
    pPacket->bStreamId = m_Window.Data()[3];
    pPacket->uPart = m_uPart;
    const size_t cbPacket =
        kPacketPrefixBytes + ((size_t{m_Window.Data()[4]} << 8) | m_Window.Data()[5]);
    // The whole packet is brought into the window, so that the payload can be handed out as one
    // span without copying.
    hr = m_Window.Ensure(cbPacket);
    if (FAILED(hr)) return hr;
    // At the input's end cbHave is smaller than the packet claims. From here on only cbHave is
    // used, which keeps the parsing and the payload within the bytes present.
    const size_t cbHave = std::min(cbPacket, m_Window.Available());
    if (cbHave < cbPacket) {
        RecordDamage(pPacket->llOffset,
                     "the input ends inside a packet of stream 0x%02llX: %llu of its %llu bytes "
                     "are missing; the bytes present are kept",
                     pPacket->bStreamId, cbPacket - cbHave, cbPacket);
    }
    size_t cbHeader = 0;
    if (!ParsePacketHeader(cbHave, pPacket, &cbHeader)) {
        RecordDamage(pPacket->llOffset,
                     "a packet of stream 0x%02llX with a damaged header: its %llu bytes "
                     "are left out",
                     pPacket->bStreamId, cbHave);
        m_Window.Consume(cbHave);
        return S_FALSE;
    }
    pPacket->pPayload = m_Window.Data() + cbHeader;
    pPacket->cbPayload = cbHave - cbHeader;
    // Only noted here; Next consumes it. Until then the window's front stays at this packet.
    m_cbPending = cbHave;
    return S_OK;
}

}  // namespace tarn::tarnmux
