// The one check of what the multiplexer wrote, read back with the system stream reader. Always:
// no violation (a stream that may be cut short may end in one truncation or a missing end
// code), one packet alone in each pack, the system header in the first pack only, packets of
// the expected streams only and of at most 61440 payload bytes. With the writer's rules: the
// fixed rate, flags and header_length of this writer, PTS = DTS on timed packets,
// packet_length, no stuffing, and the SCR following the largest PTS. Per stream, when given:
// the STD fields from its buffer size, its payload and the times of its packets.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "systemstream/system_stream_report.h"

namespace tarn::testing {

// Per packet of one stream, in order: the PTS (90 kHz) a timed packet carries, or none.
using PacketTimes = std::vector<std::optional<LONGLONG>>;

struct EXPECTED_STREAM {
    BYTE bStreamId = 0;
    // The input allocator's buffer size, from which the STD fields come; checked when set.
    std::optional<DWORD> cbBufferSize;
    std::optional<std::vector<BYTE>> payload;
    std::optional<PacketTimes> packetTimes;
};

enum class StreamEnd {
    Required,  // the end code is the last 4 bytes
    MayBeCut,  // a stopped or failed run: a prefix of a stream is enough, and so is no byte
};

struct STREAM_EXPECTATIONS {
    STREAM_EXPECTATIONS() = default;
    STREAM_EXPECTATIONS(std::initializer_list<EXPECTED_STREAM> list) : streams(list) {}
    STREAM_EXPECTATIONS(std::vector<EXPECTED_STREAM> list) : streams(std::move(list)) {}

    // In system-header (input) order.
    std::vector<EXPECTED_STREAM> streams;
    StreamEnd end = StreamEnd::Required;
    // The rates, flags and lengths this writer always writes.
    bool bWriterRules = true;
    // The SCR is the largest PTS so far; holds where no time reaches the 33-bit clock's wrap.
    bool bScrFollowsPts = true;
};

// Streams of these ids and nothing else known about them; the writer's rules are left out, so
// that it fits runs with any times and any end.
STREAM_EXPECTATIONS StreamsOnly(const std::vector<BYTE>& streamIds, StreamEnd end);

// Empty when the bytes keep every rule asked for; else the first findings, one a line. The
// report, when asked for, holds what the reader found.
std::string CheckSystemStream(std::span<const BYTE> stream, const STREAM_EXPECTATIONS& expected,
                              SYSTEM_STREAM_REPORT* pReport = nullptr);

}  // namespace tarn::testing
