// The rules every system stream of this multiplexer keeps, checked on the bytes a test
// collected: the stream reads back cleanly with the system stream reader, and it is written
// the way this writer writes: one packet per pack, the system header once, fixed rate bytes,
// STD fields from the stream's buffer size, PTS = DTS on timed packets only, the SCR rule, the
// end code last, and each stream's payload equal to what its source sent.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

#include "apps/systemstream/system_stream_report.h"
#include "tests/fixtures/recording_sink.h"
#include "tests/fixtures/source_script.h"

namespace mpeg1_test {

using Bytes = std::vector<BYTE>;
// Per packet of one stream, in order: the PTS (90 kHz) a timed packet carries, or none.
using PacketTimes = std::vector<std::optional<LONGLONG>>;

struct ExpectedStream {
    BYTE bStreamId;
    // The input allocator's buffer size, from which the STD fields come.
    DWORD cbBufferSize;
    Bytes payload;
    // Checked when set.
    std::optional<PacketTimes> packetTimes;
};

// The reference time as a 90 kHz clock value, truncated toward zero.
constexpr LONGLONG Clock90k(REFERENCE_TIME rt) { return rt * 9 / 1000; }

// The stream the multiplexer makes of a script played on one input: its bytes and, when every
// sample of it is timed or untimed as the queue would stamp it, its packet times.
ExpectedStream ExpectFromScript(BYTE bStreamId, DWORD cbBufferSize, const SourceScript& script);

// Every rule above; the streams in system-header (input) order. The report, when asked for,
// holds what the reader found.
testing::AssertionResult CheckMpeg1Stream(std::span<const BYTE> stream,
                                          const std::vector<ExpectedStream>& expected,
                                          SYSTEM_STREAM_REPORT* pReport = nullptr);

// Joins the output samples into the stream after checking that each is stamped with its byte
// positions (contiguous from 0) and carries no sync, discontinuity or preroll flag.
testing::AssertionResult JoinOutputSamples(const std::vector<ReceivedSample>& samples,
                                           Bytes* pStream);

}  // namespace mpeg1_test
