// What a test expects of the stream the multiplexer makes of a script, for
// tarn::testing::CheckSystemStream, and the output samples joined into that stream.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/fixtures/recording_sink.h"
#include "tests/fixtures/source_script.h"
#include "tests/support/system_stream_assert.h"

namespace mpeg1_test {

using Bytes = std::vector<BYTE>;
using tarn::testing::EXPECTED_STREAM;
using tarn::testing::PacketTimes;
using tarn::testing::StreamKeepsRules;

// The reference time as a 90 kHz clock value, truncated toward zero.
constexpr LONGLONG Clock90k(REFERENCE_TIME rt) { return rt * 9 / 1000; }

// The stream the multiplexer makes of a script played on one input: its bytes and, when every
// sample of it is timed or untimed as the queue would stamp it, its packet times.
EXPECTED_STREAM ExpectFromScript(BYTE bStreamId, DWORD cbBufferSize, const SourceScript& script);

// Joins the output samples into the stream after checking that each is stamped with its byte
// positions (contiguous from 0) and carries no sync, discontinuity or preroll flag.
testing::AssertionResult JoinOutputSamples(const std::vector<ReceivedSample>& samples,
                                           Bytes* pStream);

}  // namespace mpeg1_test
