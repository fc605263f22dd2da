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
    std::vector<BYTE> payload;            // every payload byte in stream order, when collected
    std::optional<ULONGLONG> llFirstPts;  // of its first and last stamped packets
    std::optional<ULONGLONG> llLastPts;
    std::vector<BYTE> start;  // its first payload bytes, as many as the options ask for
};

// The kinds of violation, stable names that scripts may rely on (`tarnmux check --json`).
namespace violation_kind {
constexpr const char* kEmptyStream = "empty_stream";
constexpr const char* kNoPackStart = "no_pack_start";
constexpr const char* kCorruptedData = "corrupted_data";
constexpr const char* kTruncated = "truncated";
constexpr const char* kMissingEndCode = "missing_end_code";
constexpr const char* kDataAfterEndCode = "data_after_end_code";
constexpr const char* kUnexpectedStartCode = "unexpected_start_code";
constexpr const char* kMisplacedSystemHeader = "misplaced_system_header";
constexpr const char* kPacketOutsidePack = "packet_outside_pack";
constexpr const char* kBadMarkerBit = "bad_marker_bit";
constexpr const char* kBadTimeStampPrefix = "bad_time_stamp_prefix";
constexpr const char* kZeroMuxRate = "zero_mux_rate";
constexpr const char* kBadReservedByte = "bad_reserved_byte";
constexpr const char* kBadStreamEntry = "bad_stream_entry";
constexpr const char* kSystemHeaderLength = "system_header_length_mismatch";
constexpr const char* kSystemHeaderDiffers = "system_header_differs";
constexpr const char* kTooMuchStuffing = "too_much_stuffing";
constexpr const char* kPacketHeaderTooLong = "packet_header_too_long";
constexpr const char* kMpeg2Program = "mpeg2_program_stream";
constexpr const char* kAll[] = {
    kEmptyStream,       kNoPackStart,         kCorruptedData,       kTruncated,
    kMissingEndCode,    kDataAfterEndCode,    kUnexpectedStartCode, kMisplacedSystemHeader,
    kPacketOutsidePack, kBadMarkerBit,        kBadTimeStampPrefix,  kZeroMuxRate,
    kBadReservedByte,   kBadStreamEntry,      kSystemHeaderLength,  kSystemHeaderDiffers,
    kTooMuchStuffing,   kPacketHeaderTooLong, kMpeg2Program};
}  // namespace violation_kind

struct STREAM_VIOLATION {
    ULONGLONG llOffset;
    std::string message;
    const char* pszKind = "";       // one of violation_kind
    std::optional<BYTE> bStreamId;  // the packet's stream, for a violation inside a packet
};

// How many violations of one kind were found, all of them.
struct VIOLATION_COUNT {
    const char* pszKind = "";
    ULONGLONG nCount = 0;
};

// What the Video CD layout puts into a stream that plain MPEG-1 does not: zero bytes after a
// pack's packets up to the next sector, whole sectors of zeros, and a system header per kind
// of stream (one lists the video streams, another the audio ones). Recognised only where the
// zeros end on the sector grid of the first pack (2324 or 2048 bytes): anything else stays a
// violation.
struct VIDEO_CD_LAYOUT {
    ULONGLONG cbSector = 0;      // 0 until a zero fill is recognised
    ULONGLONG nFilledPacks = 0;  // packs followed by zero bytes to the sector's end
    ULONGLONG cbFillMin = 0;     // the fewest and most zero bytes after one pack
    ULONGLONG cbFillMax = 0;
    ULONGLONG nZeroSectors = 0;  // sectors of nothing but zeros
    std::optional<ULONGLONG> llFirstFill;
    ULONGLONG nKindHeaders = 0;  // system headers that list another kind than the first one
    std::optional<ULONGLONG> llFirstKindHeader;

    bool Recognised() const { return llFirstFill || llFirstKindHeader; }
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
    std::vector<STREAM_PAYLOAD_INFO> streams;      // in the order of their first packet
    std::vector<STREAM_VIOLATION> violations;      // the first ones, up to the options' limit
    ULONGLONG nViolations = 0;                     // all of them, also those not kept
    std::vector<VIOLATION_COUNT> violationCounts;  // all of them by kind, in order first found
    VIDEO_CD_LAYOUT videoCd;
    // The first pack is an MPEG-2 one (its byte after the start code begins with the bits 01):
    // the reader stops there with one violation, as nothing of an MPEG-1 stream can be read
    // from it.
    bool bMpeg2Program = false;
    ULONGLONG nPacks = 0;  // counted also when packs are not recorded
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
