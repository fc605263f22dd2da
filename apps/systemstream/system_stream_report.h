// What reading an MPEG-1 system stream found: its packs, packets, streams and violations.
// Every offset is a 64-bit byte position from the start of the stream.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// One stream entry of a system header.
struct SYSTEM_HEADER_STREAM {
    BYTE bStreamId;
    BYTE bBoundScale;  // STD_buffer_bound_scale: 0 = units of 128 bytes, 1 = units of 1024 bytes
    WORD wBoundSize;   // STD_buffer_size_bound, 13 bits

    bool operator==(const SYSTEM_HEADER_STREAM&) const = default;
};

struct SYSTEM_HEADER_INFO {
    ULONGLONG llOffset;
    WORD cbHeaderLength;  // header_length as written
    DWORD dwRateBound;    // units of 50 bytes per second
    BYTE nAudioBound;
    bool bFixed;
    bool bCsps;
    bool bAudioLock;
    bool bVideoLock;
    BYTE nVideoBound;
    BYTE bReservedByte;
    std::vector<SYSTEM_HEADER_STREAM> streams;
};

struct PACK_INFO {
    ULONGLONG llOffset;
    ULONGLONG llScr;  // 33-bit system_clock_reference in 90 kHz units
    DWORD dwMuxRate;  // units of 50 bytes per second
    std::optional<SYSTEM_HEADER_INFO> systemHeader;  // present when one follows the pack header
};

// A pack header's fields, kept for the first and the last pack whether packs are recorded or not.
struct PACK_SUMMARY {
    ULONGLONG llOffset;
    ULONGLONG llScr;
    DWORD dwMuxRate;
};

struct PACKET_INFO {
    ULONGLONG llOffset;
    ULONGLONG nPack;  // ordinal of the pack holding the packet; its index in packs when recorded
    BYTE bStreamId;
    WORD cbPacketLength;  // packet_length as written
    int nStuffingBytes;
    std::optional<BYTE> bStdScale;  // STD_buffer_scale, with wStdSize, when the fields are present
    WORD wStdSize;
    std::optional<ULONGLONG> llPts;  // 33-bit values in 90 kHz units
    std::optional<ULONGLONG> llDts;
    ULONGLONG llPayloadOffset;
    ULONGLONG cbPayload;  // as far as the stream holds it when packet_length runs past the end
};

struct STREAM_PAYLOAD_INFO {
    BYTE bStreamId;
    ULONGLONG nPackets;
    ULONGLONG cbPayload;
    std::vector<BYTE> payload;  // every payload byte in stream order, when collected
    std::optional<ULONGLONG> llFirstPts;  // of its first and last stamped packets
    std::optional<ULONGLONG> llLastPts;
    std::vector<BYTE> start;  // its first payload bytes, as many as the options ask for
};

struct STREAM_VIOLATION {
    ULONGLONG llOffset;
    std::string message;
};

struct SYSTEM_STREAM_REPORT {
    ULONGLONG cbStream = 0;
    std::vector<PACK_INFO> packs;
    std::vector<PACKET_INFO> packets;
    std::optional<PACK_SUMMARY> firstPack;
    std::optional<PACK_SUMMARY> lastPack;
    std::optional<SYSTEM_HEADER_INFO> firstSystemHeader;
    ULONGLONG nSystemHeaders = 0;
    std::optional<ULONGLONG> llEndCodeOffset;
    std::vector<STREAM_PAYLOAD_INFO> streams;  // in the order of their first packet
    std::vector<STREAM_VIOLATION> violations;  // the first ones, up to the options' limit
    ULONGLONG nViolations = 0;                 // all of them, also those not kept
    ULONGLONG nPacks = 0;                      // counted also when packs are not recorded
    ULONGLONG nPackets = 0;

    const STREAM_PAYLOAD_INFO* FindStream(BYTE bStreamId) const;
    bool IsValid() const { return nViolations == 0; }
};

struct SYSTEM_STREAM_PARSE_OPTIONS {
    bool bRecordPacks = true;
    bool bRecordPackets = true;
    bool bCollectPayload = true;
    size_t cbStreamStart = 0;  // payload bytes kept from each stream's start
    size_t nMaxViolations = 1000;
};
