/*
 * Builds MPEG-1 system stream bytes for tests by appending to one growing buffer. The public calls
 * return the builder, so they chain, and the stream's order is simply the call order. Nothing is
 * checked, so a caller can also build streams that break the rules.
 */
#include "tests/systemstream/stream_builder.h"

// Splits the low 33 bits of v into 3, 15 and 15 bits, each followed by a marker bit of 1. With
// prefix 2, v = 2160 gives 21 00 01 10 E1.
void CStreamBuilder::TimeStamp(BYTE bPrefix, ULONGLONG v) {
    const BYTE b0 = static_cast<BYTE>((bPrefix << 4) | (((v >> 30) & 7) << 1) | 1);
    const WORD wMiddle = static_cast<WORD>(((v >> 15) & 0x7FFF) << 1 | 1);
    const WORD wLow = static_cast<WORD>((v & 0x7FFF) << 1 | 1);
    Raw({b0, static_cast<BYTE>(wMiddle >> 8), static_cast<BYTE>(wMiddle),
         static_cast<BYTE>(wLow >> 8), static_cast<BYTE>(wLow)});
}

void CStreamBuilder::Rate(DWORD dwRate) {
    // The 22-bit rate sits between two marker bits: 14062 becomes 80 6D DD.
    const DWORD dwField = 0x800001 | (dwRate << 1);
    Raw({static_cast<BYTE>(dwField >> 16), static_cast<BYTE>(dwField >> 8),
         static_cast<BYTE>(dwField)});
}

CStreamBuilder& CStreamBuilder::Pack(ULONGLONG llScr, DWORD dwMuxRate) {
    Raw({0x00, 0x00, 0x01, 0xBA});
    TimeStamp(0x2, llScr);
    Rate(dwMuxRate);
    return *this;
}

CStreamBuilder& CStreamBuilder::SystemHeader(BYTE nAudioBound, BYTE nVideoBound,
                                             const std::vector<TestEntry>& entries) {
    // Six fixed bytes follow the length field, then three per entry, so one stream gives 9.
    const size_t cbLength = 6 + 3 * entries.size();
    Raw({0x00, 0x00, 0x01, 0xBB, static_cast<BYTE>(cbLength >> 8), static_cast<BYTE>(cbLength)});
    Rate(14062);
    Raw({static_cast<BYTE>(nAudioBound << 2 | 0x02), static_cast<BYTE>(0xE0 | nVideoBound), 0xFF});
    for (const auto& e : entries) {
        Raw({e.bStreamId, static_cast<BYTE>(0xC0 | e.bScale << 5 | e.wSize >> 8),
             static_cast<BYTE>(e.wSize)});
    }
    return *this;
}

CStreamBuilder& CStreamBuilder::Packet(const TestPacket& p) {
    Bytes header;
    if (p.bStreamId != 0xBF) {
        header.insert(header.end(), p.nStuffing, 0xFF);
        if (p.bStdScale) {
            header.push_back(static_cast<BYTE>(0x40 | *p.bStdScale << 5 | p.wStdSize >> 8));
            header.push_back(static_cast<BYTE>(p.wStdSize));
        }
    }
    // Counts what follows the length field: a 576-byte payload with STD fields and a PTS gives 2 +
    // 5 + 576 = 583.
    const size_t cbLength = header.size() +
                            (p.bStreamId == 0xBF ? 0
                             : p.llDts           ? 10
                             : p.llPts           ? 5
                                                 : 1) +
                            p.payload.size();
    Raw({0x00, 0x00, 0x01, p.bStreamId, static_cast<BYTE>(cbLength >> 8),
         static_cast<BYTE>(cbLength)});
    Raw(header);
    if (p.bStreamId != 0xBF) {
        // A DTS requires a PTS as well, because both are written.
        if (p.llDts) {
            TimeStamp(0x3, *p.llPts);
            TimeStamp(0x1, *p.llDts);
        } else if (p.llPts) {
            TimeStamp(0x2, *p.llPts);
        } else {
            Raw({0x0F});
        }
    }
    Raw(p.payload);
    return *this;
}

CStreamBuilder& CStreamBuilder::EndCode() { return Raw({0x00, 0x00, 0x01, 0xB9}); }

CStreamBuilder& CStreamBuilder::Raw(const Bytes& bytes) {
    m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
    return *this;
}
