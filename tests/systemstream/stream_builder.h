// Builds system stream bytes field by field for the reader's tests.
#pragma once

#include <optional>
#include <vector>

#include "platform/win32/types.h"

using Bytes = std::vector<BYTE>;

struct TestEntry {
    BYTE bStreamId;
    BYTE bScale;
    WORD wSize;
};

struct TestPacket {
    BYTE bStreamId;
    Bytes payload;
    int nStuffing = 0;
    std::optional<BYTE> bStdScale = std::nullopt;
    WORD wStdSize = 0;
    std::optional<ULONGLONG> llPts = std::nullopt;
    std::optional<ULONGLONG> llDts = std::nullopt;
};

class CStreamBuilder {
public:
    CStreamBuilder& Pack(ULONGLONG llScr, DWORD dwMuxRate = 14062);
    CStreamBuilder& SystemHeader(BYTE nAudioBound, BYTE nVideoBound,
                                 const std::vector<TestEntry>& entries);
    // With private stream 2 the packet carries only its payload after packet_length.
    CStreamBuilder& Packet(const TestPacket& packet);
    CStreamBuilder& EndCode();
    CStreamBuilder& Raw(const Bytes& bytes);

    ULONGLONG Offset() const { return m_Bytes.size(); }
    Bytes& Data() { return m_Bytes; }

private:
    void TimeStamp(BYTE bPrefix, ULONGLONG llValue);
    void Rate(DWORD dwRate);
    Bytes m_Bytes;
};
