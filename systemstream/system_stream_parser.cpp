/*
 * Walks an MPEG-1 system stream from pack to pack, fills a report and hands packs and packets to a
 * sink when there is one. Parse checks the beginning, ParseAll goes through the structures and
 * Finish looks at the end. The methods share m_llPos, the place of the next structure, and m_hr,
 * whose first failure stops the reading. Reach has to bring bytes into the window before At or
 * Pointer touches them. Faults go to Violation and do not end the parse as such; after data it
 * cannot place, Resynchronise looks for the next pack or end code.
 */
#include "systemstream/system_stream_parser.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "systemstream/stream_window.h"
#include "systemstream/time_stamp_field.h"

namespace {

constexpr BYTE kEndCode = 0xB9;
constexpr BYTE kPackStartCode = 0xBA;
constexpr BYTE kSystemHeaderStartCode = 0xBB;
// IsPacketStart takes every code from here to 0xFF as a packet, so the three codes above have to
// stay below it.
constexpr BYTE kFirstPacketStreamId = 0xBC;
// Its packets have no stuffing, buffer size or time stamps: the payload follows packet_length
// directly.
constexpr BYTE kPrivateStream2 = 0xBF;
constexpr BYTE kFirstAudioStreamId = 0xC0;
constexpr BYTE kLastAudioStreamId = 0xDF;
constexpr BYTE kFirstVideoStreamId = 0xE0;
constexpr BYTE kLastVideoStreamId = 0xEF;
// The sectors of a Video CD's MPEG track (Mode 2 Form 2) and the 2048-byte ones that FFmpeg's
// Video CD muxer fills.
constexpr ULONGLONG kVideoCdSectors[] = {2324, 2048};

// Start code 4 bytes, SCR 5, mux_rate with its marker bits 3.
constexpr ULONGLONG kPackHeaderSize = 12;
constexpr ULONGLONG kSystemHeaderFixedSize = 12;  // start code, header_length and fixed fields
constexpr ULONGLONG kPacketPrefixSize = 6;        // start code prefix, stream_id, packet_length
constexpr int kMaxStuffingBytes = 16;
// A packet or system header at its longest, and the start code behind it: what the reader
// keeps within reach from where a structure begins.
constexpr size_t kStructureReach = kPacketPrefixSize + 0xFFFF + 4;

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* pszFormat, ...) {
    // Longer text is cut to 255 characters, as vsnprintf is given the array's size.
    std::array<char, 256> text;
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(text.data(), text.size(), pszFormat, args);
    va_end(args);
    return std::string(text.data());
}

// The printf argument type of a 64-bit count.
unsigned long long AsULL(ULONGLONG v) { return v; }

// State of one pass over one window. The window and the options are held by reference and the
// report and sink by pointer, so they have to outlive the parser.
class CSystemStreamParser {
public:
    CSystemStreamParser(CStreamWindow* pWindow, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                        SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink)
        : m_Window(*pWindow), m_Options(options), m_pReport(pReport), m_pSink(pSink) {
        m_StreamIndex.fill(-1);
    }

    // A failure to read, or the sink's, when there was one.
    HRESULT Parse();

private:
    // Brings cb bytes from llPos on within reach; false once reading or the sink has failed.
    bool Reach(ULONGLONG llPos, size_t cb) {
        // The first failure stays in m_hr: later calls return false without reading, which ends
        // the loops built on Reach.
        if (FAILED(m_hr)) return false;
        m_hr = m_Window.Ensure(llPos, cb);
        return SUCCEEDED(m_hr);
    }
    // Bytes within reach from llPos on: all the stream holds there, as far as Reach was asked.
    ULONGLONG Remaining(ULONGLONG llPos) const {
        // Compared first because the subtraction is unsigned: a declared end past the stream's end
        // would otherwise give a huge count.
        return llPos < m_Window.End() ? m_Window.End() - llPos : 0;
    }
    BYTE At(ULONGLONG llPos) const { return m_Window.At(llPos); }
    bool IsStartCodePrefix(ULONGLONG llPos) const {
        // The count is tested before any At, which checks nothing itself. Four bytes are asked for
        // although three are compared, so that callers may read the code byte at llPos + 3 after a
        // true result.
        return Remaining(llPos) >= 4 && At(llPos) == 0 && At(llPos + 1) == 0 && At(llPos + 2) == 1;
    }
    bool IsPacketStart(ULONGLONG llPos) const {
        return IsStartCodePrefix(llPos) && At(llPos + 3) >= kFirstPacketStreamId;
    }

    void ParseAll();
    // Reads to the stream's end for its length, and notes what follows an end code.
    void Finish();
    void Violation(ULONGLONG llOffset, const char* pszKind, std::string message);
    // The stream ends inside a structure: nothing more can be read, and the missing end code
    // is part of the same fault.
    void Truncated(ULONGLONG llOffset, std::string message);
    // Zero bytes at llPos where a start code was expected: true when they are the Video CD
    // layout's fill up to a sector's end, which is then passed over.
    bool PassVideoCdFill(ULONGLONG llPos);
    // A system header unlike the first one: true when they differ only by the kind of stream
    // they list, as the Video CD layout has one per kind.
    bool IsVideoCdKindHeader(const SYSTEM_HEADER_INFO& header);
    void Resynchronise(ULONGLONG llFrom);
    void CheckMarker(ULONGLONG llOffset, BYTE bMask, const char* pszField);
    // Reads a 5-byte time-stamp field at llPos with the given prefix; the value when well formed.
    ULONGLONG ReadTimeStamp(ULONGLONG llPos, BYTE bPrefix, const char* pszField);

    void ParsePack();
    void ParseSystemHeader(PACK_INFO* pPack);
    void ParsePacket();
    void Summarise(const PACK_INFO& pack);
    void AddPayload(const PACKET_INFO& packet, std::span<const BYTE> payload);

    CStreamWindow& m_Window;
    const SYSTEM_STREAM_PARSE_OPTIONS& m_Options;
    SYSTEM_STREAM_REPORT* const m_pReport;
    ISystemStreamSink* const m_pSink;
    HRESULT m_hr = S_OK;

    ULONGLONG m_llPos = 0;
    std::array<int, 256> m_StreamIndex;  // index into m_pReport->streams by stream_id
    bool m_bTruncated = false;
    std::optional<BYTE> m_bPacketStream;  // the stream of the packet being read
    // Where the grid of Video CD sectors begins. While it is empty, a pack header is also tested
    // for MPEG-2.
    std::optional<ULONGLONG> m_llFirstPack;
    ULONGLONG m_llLastPack = 0;
    std::optional<SYSTEM_HEADER_INFO> m_KindHeaders[2];  // the first listing video, audio
};

// The offset is left out, as it differs for each header, and so is the reserved byte, which is
// checked on its own for each header.
bool SameSystemHeader(const SYSTEM_HEADER_INFO& a, const SYSTEM_HEADER_INFO& b) {
    return a.cbHeaderLength == b.cbHeaderLength && a.dwRateBound == b.dwRateBound &&
           a.nAudioBound == b.nAudioBound && a.bFixed == b.bFixed && a.bCsps == b.bCsps &&
           a.bAudioLock == b.bAudioLock && a.bVideoLock == b.bVideoLock &&
           a.nVideoBound == b.nVideoBound && a.streams == b.streams;
}

// 0 for a header that lists only video streams, 1 for only audio ones, -1 otherwise.
int StreamKindOfHeader(const SYSTEM_HEADER_INFO& header) {
    // Stays -1 for a header without entries, which therefore counts as no kind.
    int nKind = -1;
    for (const SYSTEM_HEADER_STREAM& entry : header.streams) {
        const int nEntry =
            entry.bStreamId >= kFirstVideoStreamId && entry.bStreamId <= kLastVideoStreamId   ? 0
            : entry.bStreamId >= kFirstAudioStreamId && entry.bStreamId <= kLastAudioStreamId ? 1
                                                                                              : -1;
        if (nEntry < 0 || (nKind >= 0 && nEntry != nKind)) return -1;
        nKind = nEntry;
    }
    return nKind;
}

// Header length and the audio and video bounds are not compared, as they may differ with the
// streams listed.
bool SameButForStreams(const SYSTEM_HEADER_INFO& a, const SYSTEM_HEADER_INFO& b) {
    return a.dwRateBound == b.dwRateBound && a.bFixed == b.bFixed && a.bCsps == b.bCsps &&
           a.bAudioLock == b.bAudioLock && a.bVideoLock == b.bVideoLock;
}

bool CSystemStreamParser::IsVideoCdKindHeader(const SYSTEM_HEADER_INFO& header) {
    // Needs a first system header: ParseSystemHeader calls this only once one is stored.
    const SYSTEM_HEADER_INFO& first = *m_pReport->firstSystemHeader;
    const int nKind = StreamKindOfHeader(header);
    const int nFirstKind = StreamKindOfHeader(first);
    // A header of the first one's own kind fails here: it already differs from the first, and only
    // the other kind may.
    if (nKind < 0 || nFirstKind < 0 || nKind == nFirstKind || !SameButForStreams(header, first)) {
        return false;
    }
    // Every header of a kind is the same as the first one of that kind.
    std::optional<SYSTEM_HEADER_INFO>& kindHeader = m_KindHeaders[nKind];
    // The first header of this kind becomes the pattern for later ones. As the first header's own
    // kind was turned away above, only the other kind's slot is ever filled.
    if (!kindHeader) {
        kindHeader = header;
    } else if (!SameSystemHeader(header, *kindHeader)) {
        return false;
    }
    VIDEO_CD_LAYOUT& layout = m_pReport->videoCd;
    ++layout.nKindHeaders;
    if (!layout.llFirstKindHeader) layout.llFirstKindHeader = header.llOffset;
    return true;
}

// For example, with packs at 0 and 2324, zeros from 4000 on and the next pack at 6972, the run of
// zeros ends at 6974 and is cut back to 6972. Both 6972 and 2324 are multiples of 2324, so that is
// the sector size. The last pack's sector ends at 4648: 648 bytes are fill, and the remaining 2324
// make one sector of zeros. On false, m_llPos and the layout are unchanged, and the caller treats
// the bytes as corrupted data.
bool CSystemStreamParser::PassVideoCdFill(ULONGLONG llPos) {
    // Without a first pack there is no grid to measure against.
    if (!m_llFirstPack || At(llPos) != 0) return false;
    const ULONGLONG llLimit = std::min(m_Window.End(), llPos + kStructureReach);
    ULONGLONG llEnd = llPos;
    while (llEnd < llLimit && At(llEnd) == 0) ++llEnd;
    if (llEnd < m_Window.End()) {
        // The zeros end where a pack start code or the end code begins.
        if (llEnd - llPos < 2 || At(llEnd) != 1 || Remaining(llEnd) < 2 ||
            (At(llEnd + 1) != kPackStartCode && At(llEnd + 1) != kEndCode)) {
            return false;
        }
        // The last two zeros belong to the start code 00 00 01 and are not fill.
        llEnd -= 2;
    } else if (!m_Window.Ended()) {
        // The zeros go on to the end of what is resident while the stream does not, so where they
        // end is not known.
        return false;
    }
    VIDEO_CD_LAYOUT& layout = m_pReport->videoCd;
    ULONGLONG cbSector = layout.cbSector;
    // Only while no size is settled. The first size that fits wins, and later fills are held to
    // the stored one.
    for (const ULONGLONG cb : kVideoCdSectors) {
        if (cbSector == 0 && (llEnd - *m_llFirstPack) % cb == 0 &&
            (m_llLastPack - *m_llFirstPack) % cb == 0) {
            cbSector = cb;
        }
    }
    // The pack before the zeros and the zeros' end lie on the grid of sectors, and the pack
    // fits in its sector.
    const ULONGLONG llSectorEnd = m_llLastPack + cbSector;
    // A size of 0 is tested first because the remainders divide by it. The last two tests demand
    // that the pack does not run over its sector and that the zeros reach at least the sector's
    // end.
    if (cbSector == 0 || (llEnd - *m_llFirstPack) % cbSector != 0 ||
        (m_llLastPack - *m_llFirstPack) % cbSector != 0 || llPos > llSectorEnd ||
        llEnd < llSectorEnd) {
        return false;
    }
    // Stored only after all tests have passed, so a run that is turned away settles no size.
    layout.cbSector = cbSector;
    const ULONGLONG cbFill = llSectorEnd - llPos;
    // It is 0 when the pack fills its sector exactly and only whole sectors of zeros follow; that
    // is not a filled pack and must not pull the minimum down to 0.
    if (cbFill != 0) {
        layout.cbFillMin = layout.nFilledPacks == 0 ? cbFill : std::min(layout.cbFillMin, cbFill);
        layout.cbFillMax = std::max(layout.cbFillMax, cbFill);
        ++layout.nFilledPacks;
    }
    layout.nZeroSectors += (llEnd - llSectorEnd) / cbSector;
    if (!layout.llFirstFill) layout.llFirstFill = llPos;
    m_llPos = llEnd;
    return true;
}

// Raises the totals for each fault, but keeps the message only up to nMaxViolations, so a badly
// damaged stream does not make the list grow without bound. A kind is found by its text, not its
// address. A fault noted while a packet is read carries that packet's stream.
void CSystemStreamParser::Violation(ULONGLONG llOffset, const char* pszKind, std::string message) {
    ++m_pReport->nViolations;
    std::vector<VIOLATION_COUNT>& counts = m_pReport->violationCounts;
    auto count = std::find_if(counts.begin(), counts.end(), [&](const VIOLATION_COUNT& c) {
        return std::strcmp(c.pszKind, pszKind) == 0;
    });
    if (count == counts.end()) {
        counts.push_back({pszKind, 1});
    } else {
        ++count->nCount;
    }
    if (m_pReport->violations.size() < m_Options.nMaxViolations) {
        m_pReport->violations.push_back({llOffset, std::move(message), pszKind, m_bPacketStream});
    }
}

void CSystemStreamParser::Truncated(ULONGLONG llOffset, std::string message) {
    Violation(llOffset, violation_kind::kTruncated, std::move(message));
    m_bTruncated = true;
    // At the end of the stream the loops of ParsePack and ParseAll stop by themselves.
    m_llPos = m_Window.End();
}

// Leaves m_llPos on the next pack start code or end code from llFrom on, or at the stream's end
// when there is none. Packets and system headers on the way are passed over unreported, since
// without their pack header they have no place in the parse.
void CSystemStreamParser::Resynchronise(ULONGLONG llFrom) {
    ULONGLONG llPos = llFrom;
    while (Reach(llPos, kStructureReach)) {
        // Stops with fewer than 4 bytes left and asks for more from there, so a start code that
        // straddles two reads is still found.
        for (; Remaining(llPos) >= 4; ++llPos) {
            if (IsStartCodePrefix(llPos) &&
                (At(llPos + 3) == kPackStartCode || At(llPos + 3) == kEndCode)) {
                m_llPos = llPos;
                return;
            }
        }
        if (m_Window.Ended()) break;
    }
    // The last bytes are too few for a start code. Passing them over keeps ParseAll from noting a
    // truncated stream on top of the fault already noted.
    m_llPos = std::max(llPos, m_Window.End());
}

void CSystemStreamParser::CheckMarker(ULONGLONG llOffset, BYTE bMask, const char* pszField) {
    // Only notes the fault: the value around the marker bit does not depend on it and is read all
    // the same.
    if ((At(llOffset) & bMask) == 0) {
        Violation(llOffset, violation_kind::kBadMarkerBit,
                  Format("marker bit %s is 0 in byte 0x%02X", pszField, At(llOffset)));
    }
}

// The caller has to make sure that 5 bytes are there. A wrong prefix or marker bit is noted, but
// the field is decoded anyway, so the caller gets a value in either case. The prefix is the upper
// half of the first byte: 0x21 holds 2, or 0010, as the SCR needs.
ULONGLONG CSystemStreamParser::ReadTimeStamp(ULONGLONG llPos, BYTE bPrefix, const char* pszField) {
    if ((At(llPos) >> 4) != bPrefix) {
        Violation(llPos, violation_kind::kBadTimeStampPrefix,
                  Format("bad time-stamp prefix of the %s: %X%X%X%X, expected %X%X%X%X", pszField,
                         (At(llPos) >> 7) & 1, (At(llPos) >> 6) & 1, (At(llPos) >> 5) & 1,
                         (At(llPos) >> 4) & 1, (bPrefix >> 3) & 1, (bPrefix >> 2) & 1,
                         (bPrefix >> 1) & 1, bPrefix & 1));
    }
    // The field holds 3, 15 and 15 bits, each group closed by a marker bit; these are the lowest
    // bits of its first, third and fifth bytes.
    const std::array<ULONGLONG, 3> markerBytes = {llPos, llPos + 2, llPos + 4};
    const std::array<const char*, 3> bitRanges = {"32..30", "29..15", "14..0"};
    for (size_t i = 0; i < markerBytes.size(); ++i) {
        if ((At(markerBytes[i]) & 0x01) == 0) {
            Violation(markerBytes[i], violation_kind::kBadMarkerBit,
                      Format("marker bit after %s bits %s is 0 in byte 0x%02X", pszField,
                             bitRanges[i], At(markerBytes[i])));
        }
    }
    return DecodeTimeStampField(m_Window.Pointer(llPos));
}

HRESULT CSystemStreamParser::Parse() {
    if (!Reach(0, kStructureReach)) return m_hr;
    // Returns without Finish, which would add a missing end code to the same fault.
    if (m_Window.End() == 0) {
        Violation(0, violation_kind::kEmptyStream, "empty stream: no pack and no end code");
        return m_hr;
    }
    if (!IsStartCodePrefix(0) || At(3) != kPackStartCode) {
        Violation(0, violation_kind::kNoPackStart,
                  "the stream does not begin with a pack start code 00 00 01 BA");
        // Searches from 0, not 1: a stream that begins with the end code is then read as ending
        // there.
        Resynchronise(0);
    }
    ParseAll();
    Finish();
    return m_hr;
}

void CSystemStreamParser::Finish() {
    if (FAILED(m_hr)) return;
    // The place behind the end code when there was one. Data after it is measured from here: an
    // end code at 1000 gives 1004, and a stream of 1010 bytes has 6 bytes too many.
    const ULONGLONG llRead = m_llPos;
    // Lets the resident bytes go, so nothing may look into the window after this.
    m_hr = m_Window.ReadToEnd(&m_pReport->cbStream);
    // For an MPEG-2 stream the parse stopped at the first pack, so it cannot tell whether an end
    // code follows.
    if (FAILED(m_hr) || m_pReport->bMpeg2Program) return;
    if (m_pReport->llEndCodeOffset) {
        if (m_pReport->cbStream > llRead) {
            Violation(llRead, violation_kind::kDataAfterEndCode,
                      Format("%llu bytes of data after the end code",
                             AsULL(m_pReport->cbStream - llRead)));
        }
    } else if (!m_bTruncated) {
        Violation(m_pReport->cbStream, violation_kind::kMissingEndCode,
                  "missing end code: the stream ends without 00 00 01 B9");
    }
}

void CSystemStreamParser::ParseAll() {
    // 12 bytes of pack header and 65545 of reach make 65557, so the window's capacity must be at
    // least that or Fill refuses with E_INVALIDARG. Each pass has to move m_llPos or return,
    // otherwise the loop would not end.
    while (Reach(m_llPos, kPackHeaderSize + kStructureReach) && m_llPos < m_Window.End()) {
        const ULONGLONG llPos = m_llPos;
        if (Remaining(llPos) < 4) {
            Truncated(llPos, Format("truncated stream: %llu bytes where a start code was expected",
                                    AsULL(Remaining(llPos))));
            return;
        }
        if (!IsStartCodePrefix(llPos)) {
            // Asked before the data is called corrupted; on true it has already moved m_llPos past
            // the zeros.
            if (PassVideoCdFill(llPos)) continue;
            Violation(llPos, violation_kind::kCorruptedData,
                      Format("corrupted data: %02X %02X %02X %02X where a start code was "
                             "expected",
                             At(llPos), At(llPos + 1), At(llPos + 2), At(llPos + 3)));
            Resynchronise(llPos + 1);
            continue;
        }
        const BYTE bCode = At(llPos + 3);
        if (bCode == kEndCode) {
            m_pReport->llEndCodeOffset = llPos;
            m_llPos = llPos + 4;
            return;
        }
        if (bCode == kPackStartCode) {
            ParsePack();
            // ParsePack leaves m_llPos on an MPEG-2 pack header, so another pass would meet the
            // same pack again without end.
            if (m_pReport->bMpeg2Program) return;
            continue;
        }
        // ParsePack takes a system header that directly follows its pack header, so one seen here
        // stands elsewhere, such as after a packet.
        if (bCode == kSystemHeaderStartCode) {
            Violation(llPos, violation_kind::kMisplacedSystemHeader,
                      "unexpected system header start code 00 00 01 BB: a system header "
                      "must follow a pack header directly");
        } else if (bCode >= kFirstPacketStreamId) {
            Violation(llPos, violation_kind::kPacketOutsidePack,
                      Format("unexpected packet of stream 0x%02X outside a pack", bCode));
        } else {
            Violation(llPos, violation_kind::kUnexpectedStartCode,
                      Format("unexpected start code 00 00 01 %02X where a pack start code "
                             "or end code was expected",
                             bCode));
        }
        // What is left of the current pack is given up, up to the next pack or end code.
        Resynchronise(llPos + 1);
    }
}

// Reads the pack header, a system header directly behind it, and then the packets, up to the first
// thing that is not a packet. ParseAll has already brought the header and a whole structure after
// it within reach.
void CSystemStreamParser::ParsePack() {
    const ULONGLONG llPos = m_llPos;
    if (Remaining(llPos) < kPackHeaderSize) {
        Truncated(llPos, Format("truncated pack header: %llu of its 12 bytes are present",
                                AsULL(Remaining(llPos))));
        return;
    }
    // The top two bits after the start code are 01 in MPEG-2, while MPEG-1 has 0010 in the top
    // four: 0x44 >> 6 is 1, 0x21 >> 6 is 0. Only the first pack is tested; a later one with these
    // bits gets a bad prefix violation instead.
    if (!m_llFirstPack && (At(llPos + 4) >> 6) == 1) {
        m_pReport->bMpeg2Program = true;
        Violation(llPos, violation_kind::kMpeg2Program,
                  "an MPEG-2 pack header: this is an MPEG-2 program stream, not an MPEG-1 "
                  "system stream");
        return;
    }
    if (!m_llFirstPack) m_llFirstPack = llPos;
    m_llLastPack = llPos;
    PACK_INFO pack{};
    pack.llOffset = llPos;
    pack.llScr = ReadTimeStamp(llPos + 4, 0x2, "SCR");
    CheckMarker(llPos + 9, 0x80, "before mux_rate");
    CheckMarker(llPos + 11, 0x01, "after mux_rate");
    // 22 bits, spread as 7, 8 and 7 between the marker bits. The bytes 80 1B 91 give 0 + 27 * 128
    // + 72 = 3528.
    pack.dwMuxRate = (static_cast<DWORD>(At(llPos + 9) & 0x7F) << 15) |
                     (static_cast<DWORD>(At(llPos + 10)) << 7) | (At(llPos + 11) >> 1);
    if (pack.dwMuxRate == 0) {
        Violation(llPos + 9, violation_kind::kZeroMuxRate, "mux_rate is 0, which is forbidden");
    }
    // Moved on first, because ParseSystemHeader starts at m_llPos.
    m_llPos = llPos + kPackHeaderSize;
    if (IsStartCodePrefix(m_llPos) && At(m_llPos + 3) == kSystemHeaderStartCode) {
        ParseSystemHeader(&pack);
    }
    // Raised before the packets are read: ParsePacket takes nPacks - 1 as the index of its pack.
    ++m_pReport->nPacks;
    Summarise(pack);
    // The sink gets the pack with its system header and before its packets. m_hr is looked at
    // because reading the system header may have failed.
    if (m_pSink != nullptr && SUCCEEDED(m_hr)) m_hr = m_pSink->OnPack(pack);
    if (m_Options.bRecordPacks) {
        // pack is moved from here, so this has to remain its last use.
        m_pReport->packs.push_back(std::move(pack));
    }
    while (Reach(m_llPos, kStructureReach) && m_llPos < m_Window.End() && IsPacketStart(m_llPos)) {
        ParsePacket();
    }
}

// Fills pPack->systemHeader and moves m_llPos past the header. When the stream ends inside it, the
// pack is left without a system header but is still counted and handed to the sink.
void CSystemStreamParser::ParseSystemHeader(PACK_INFO* pPack) {
    const ULONGLONG llPos = m_llPos;
    if (Remaining(llPos) < kSystemHeaderFixedSize) {
        Truncated(llPos, Format("truncated system header: %llu of its 12 fixed bytes are present",
                                AsULL(Remaining(llPos))));
        return;
    }
    SYSTEM_HEADER_INFO header{};
    header.llOffset = llPos;
    header.cbHeaderLength = static_cast<WORD>((At(llPos + 4) << 8) | At(llPos + 5));
    CheckMarker(llPos + 6, 0x80, "before rate_bound");
    CheckMarker(llPos + 8, 0x01, "after rate_bound");
    header.dwRateBound = (static_cast<DWORD>(At(llPos + 6) & 0x7F) << 15) |
                         (static_cast<DWORD>(At(llPos + 7)) << 7) | (At(llPos + 8) >> 1);
    header.nAudioBound = At(llPos + 9) >> 2;
    header.bFixed = (At(llPos + 9) & 0x02) != 0;
    header.bCsps = (At(llPos + 9) & 0x01) != 0;
    header.bAudioLock = (At(llPos + 10) & 0x80) != 0;
    header.bVideoLock = (At(llPos + 10) & 0x40) != 0;
    CheckMarker(llPos + 10, 0x20, "before video_bound");
    header.nVideoBound = At(llPos + 10) & 0x1F;
    header.bReservedByte = At(llPos + 11);
    if (header.bReservedByte != 0xFF) {
        Violation(
            llPos + 11, violation_kind::kBadReservedByte,
            Format("system header reserved byte is 0x%02X, expected 0xFF", header.bReservedByte));
    }

    // Entries follow while the next bit is 1; header_length must cover exactly them.
    ULONGLONG llEntry = llPos + kSystemHeaderFixedSize;
    // Asks anew for each entry, as the list may run past header_length. Bytes before llEntry may
    // leave the window then, so the fixed fields have to be read before this loop. A following
    // start code begins with 00 and so ends the list.
    while (Reach(llEntry, kStructureReach) && Remaining(llEntry) >= 1 &&
           (At(llEntry) & 0x80) != 0) {
        if (Remaining(llEntry) < 3) {
            Truncated(llEntry, "truncated system header stream entry");
            return;
        }
        if ((At(llEntry + 1) & 0xC0) != 0xC0) {
            Violation(llEntry + 1, violation_kind::kBadStreamEntry,
                      Format("stream entry bits '11' are missing in byte 0x%02X", At(llEntry + 1)));
        }
        // The bytes E0 E0 2E mean stream 0xE0, scale 1 and size 46; C0 C0 20 mean stream 0xC0,
        // scale 0 and size 32.
        header.streams.push_back(
            {At(llEntry), static_cast<BYTE>((At(llEntry + 1) >> 5) & 1),
             static_cast<WORD>(((At(llEntry + 1) & 0x1F) << 8) | At(llEntry + 2))});
        llEntry += 3;
    }
    // header_length counts from behind its own field. Two entries make 6 fixed bytes and 6 of
    // entries, 12 in all, so the header ends at llPos + 18.
    const ULONGLONG llDeclaredEnd = llPos + kPacketPrefixSize + header.cbHeaderLength;
    // By default the reader goes on where the entries really ended, whatever header_length says.
    m_llPos = llEntry;
    if (llEntry != llDeclaredEnd) {
        Violation(llPos + 4, violation_kind::kSystemHeaderLength,
                  Format("system header length mismatch: header_length %u, but its fields and "
                         "%zu stream entries take %llu bytes",
                         header.cbHeaderLength, header.streams.size(),
                         AsULL(llEntry - llPos - kPacketPrefixSize)));
        // Trust the declared length only when it lands on a start code past the fields read:
        // a shorter one would send the reader back into this header.
        if (llDeclaredEnd > llEntry && !IsStartCodePrefix(llEntry) &&
            IsStartCodePrefix(llDeclaredEnd)) {
            m_llPos = llDeclaredEnd;
        }
    }
    ++m_pReport->nSystemHeaders;
    // The comparison with the first header comes before IsVideoCdKindHeader, since that call also
    // counts the header in the report.
    if (!m_pReport->firstSystemHeader) {
        m_pReport->firstSystemHeader = header;
    } else if (!SameSystemHeader(header, *m_pReport->firstSystemHeader) &&
               !IsVideoCdKindHeader(header)) {
        Violation(llPos, violation_kind::kSystemHeaderDiffers,
                  Format("system header differs from the first one at offset %llu",
                         AsULL(m_pReport->firstSystemHeader->llOffset)));
    }
    pPack->systemHeader = std::move(header);
}

// Reads the packet header field by field, with llField as the next unread byte, and hands on what
// remains as payload. A faulty header is noted and the packet still reported, with the payload cut
// to what the stream holds. ParsePack has to have the longest possible packet within reach first.
void CSystemStreamParser::ParsePacket() {
    const ULONGLONG llPos = m_llPos;
    if (Remaining(llPos) < kPacketPrefixSize) {
        Truncated(llPos, Format("truncated packet header: %llu of its first 6 bytes are present",
                                AsULL(Remaining(llPos))));
        return;
    }
    PACKET_INFO packet{};
    packet.llOffset = llPos;
    packet.nPack = m_pReport->nPacks - 1;
    packet.bStreamId = At(llPos + 3);
    // Set until the end of this method, so that Violation can name the stream.
    m_bPacketStream = packet.bStreamId;
    packet.cbPacketLength = static_cast<WORD>((At(llPos + 4) << 8) | At(llPos + 5));
    const ULONGLONG llDeclaredEnd = llPos + kPacketPrefixSize + packet.cbPacketLength;
    const ULONGLONG llEnd = std::min(llDeclaredEnd, m_Window.End());
    // As a whole packet was asked for, a declared end beyond the window's means the stream itself
    // is over.
    const bool bPastEnd = llDeclaredEnd > m_Window.End();
    if (bPastEnd) {
        // The bytes that are there are still read and handed on; the flag keeps Finish from noting
        // a missing end code as well.
        m_bTruncated = true;
        Violation(llPos, violation_kind::kTruncated,
                  Format("truncated packet: packet_length %u runs %llu bytes past the end "
                         "of the stream",
                         packet.cbPacketLength, AsULL(llDeclaredEnd - m_Window.End())));
    }

    ULONGLONG llField = llPos + kPacketPrefixSize;
    bool bHeaderFits = true;
    if (packet.bStreamId != kPrivateStream2) {
        // Skips all stuffing even beyond the allowed number, so that the fields behind it are
        // still found.
        while (llField < llEnd && At(llField) == 0xFF) {
            ++packet.nStuffingBytes;
            ++llField;
        }
        if (packet.nStuffingBytes > kMaxStuffingBytes) {
            Violation(llPos + kPacketPrefixSize, violation_kind::kTooMuchStuffing,
                      Format("%d stuffing bytes, more than the %d allowed", packet.nStuffingBytes,
                             kMaxStuffingBytes));
        }
        // The top bits 01 mark the two bytes of the buffer size: 60 2E gives scale 1 and size 46.
        // A single byte left in the packet cannot hold them.
        if (llField < llEnd && (At(llField) & 0xC0) == 0x40) {
            if (llEnd - llField < 2) {
                bHeaderFits = false;
            } else {
                packet.bStdScale = static_cast<BYTE>((At(llField) >> 5) & 1);
                packet.wStdSize = static_cast<WORD>(((At(llField) & 0x1F) << 8) | At(llField + 1));
                llField += 2;
            }
        }
        if (bHeaderFits && llField < llEnd) {
            const BYTE bPrefix = At(llField) >> 4;
            // Upper half 2 is a PTS of 5 bytes and 3 a PTS with DTS of 10. Anything else takes one
            // byte, which should be 0x0F.
            const ULONGLONG cbTimes = bPrefix == 0x2 ? 5 : bPrefix == 0x3 ? 10 : 1;
            // Checked first, because ReadTimeStamp does not look at the packet's end.
            if (llEnd - llField < cbTimes) {
                bHeaderFits = false;
            } else if (bPrefix == 0x2) {
                packet.llPts = ReadTimeStamp(llField, 0x2, "PTS");
            } else if (bPrefix == 0x3) {
                packet.llPts = ReadTimeStamp(llField, 0x3, "PTS");
                packet.llDts = ReadTimeStamp(llField + 5, 0x1, "DTS");
            } else if (At(llField) != 0x0F) {
                Violation(llField, violation_kind::kBadTimeStampPrefix,
                          Format("bad time-stamp prefix: byte 0x%02X is neither a PTS "
                                 "nor the 0x0F that marks a packet without time stamps",
                                 At(llField)));
            }
            // A byte that is neither is skipped as well, so the payload starts behind it.
            llField += cbTimes;
        } else {
            // No byte is left for time stamps or the 0x0F in their place. A packet_length of 0
            // ends here too.
            bHeaderFits = false;
        }
        if (!bHeaderFits) {
            // A packet cut by the stream's end is already noted as truncated, and its header is
            // not faulted again.
            if (!bPastEnd) {
                Violation(llPos + 4, violation_kind::kPacketHeaderTooLong,
                          Format("packet header does not fit in packet_length %u",
                                 packet.cbPacketLength));
            }
            // The rest of the packet counts as header, which leaves an empty payload.
            llField = llEnd;
        }
    }
    packet.llPayloadOffset = llField;
    packet.cbPayload = llEnd - llField;
    // Points into the window, whose bytes may move at the next Reach: a sink has to copy what it
    // wants to keep.
    const std::span<const BYTE> payload(m_Window.Pointer(packet.llPayloadOffset),
                                        static_cast<size_t>(packet.cbPayload));
    AddPayload(packet, payload);
    ++m_pReport->nPackets;
    if (m_pSink != nullptr && SUCCEEDED(m_hr)) m_hr = m_pSink->OnPacket(packet, payload);
    if (m_Options.bRecordPackets) {
        m_pReport->packets.push_back(packet);
    }
    m_bPacketStream.reset();
    // The next packet is looked for at the declared end, or at the stream's end if that comes
    // first.
    m_llPos = llEnd;
}

// Kept whether or not bRecordPacks is set, so the first and last clock are known without the list
// of packs.
void CSystemStreamParser::Summarise(const PACK_INFO& pack) {
    const PACK_SUMMARY summary{pack.llOffset, pack.llScr, pack.dwMuxRate};
    if (!m_pReport->firstPack) m_pReport->firstPack = summary;
    m_pReport->lastPack = summary;
}

void CSystemStreamParser::AddPayload(const PACKET_INFO& packet, std::span<const BYTE> payload) {
    // An index rather than a pointer, as the report's vector may move its entries when it grows.
    int& nIndex = m_StreamIndex[packet.bStreamId];
    if (nIndex < 0) {
        m_pReport->streams.push_back({packet.bStreamId, 0, 0, {}});
        nIndex = static_cast<int>(m_pReport->streams.size() - 1);
    }
    STREAM_PAYLOAD_INFO& stream = m_pReport->streams[nIndex];
    ++stream.nPackets;
    stream.cbPayload += packet.cbPayload;
    // First and last in the order of the packets, not the smallest and largest values.
    if (packet.llPts) {
        if (!stream.llFirstPts) stream.llFirstPts = packet.llPts;
        stream.llLastPts = packet.llPts;
    }
    // Gathers the stream's first cbStreamStart bytes across packets: with 4096 wanted and payloads
    // of 2300 bytes, the first gives 2300 and the second 1796.
    if (stream.start.size() < m_Options.cbStreamStart) {
        const size_t cb = std::min(payload.size(), m_Options.cbStreamStart - stream.start.size());
        stream.start.insert(stream.start.end(), payload.begin(), payload.begin() + cb);
    }
    if (m_Options.bCollectPayload) {
        // Holds the whole payload in memory, so this grows with the stream.
        stream.payload.insert(stream.payload.end(), payload.begin(), payload.end());
    }
}

}  // namespace

// Null when no packet of the stream was seen. The pointer reaches into streams and ends with any
// change to that vector.
const STREAM_PAYLOAD_INFO* SYSTEM_STREAM_REPORT::FindStream(BYTE bStreamId) const {
    for (const auto& stream : streams) {
        if (stream.bStreamId == bStreamId) {
            return &stream;
        }
    }
    return nullptr;
}

HRESULT ParseSystemStream(std::span<const BYTE> data, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                          SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink) {
    // Looks at the caller's bytes in place, so data has to stay valid until the call returns.
    CStreamWindow window(data);
    return ParseSystemStream(&window, options, pReport, pSink);
}

HRESULT ParseSystemStream(CStreamWindow* pWindow, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                          SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink) {
    if (pReport == nullptr || pWindow == nullptr) {
        return E_POINTER;
    }
    *pReport = SYSTEM_STREAM_REPORT{};
    // The report was cleared above and is filled as the parse goes, so after a failure it holds
    // what was read until then. Its growing lists may throw, as may a sink, and both come back as
    // E_OUTOFMEMORY.
    try {
        CSystemStreamParser parser(pWindow, options, pReport, pSink);
        return parser.Parse();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
