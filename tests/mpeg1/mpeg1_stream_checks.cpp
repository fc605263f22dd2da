/*
 * Works out from a source script what one multiplexed stream should carry, and rebuilds the
 * delivered bytes from the output samples.
 */
#include "tests/mpeg1/mpeg1_stream_checks.h"

#include <sstream>

namespace mpeg1_test {

namespace {

constexpr size_t kMaxPayload = 61440;

}  // namespace

EXPECTED_STREAM ExpectFromScript(BYTE bStreamId, DWORD cbBufferSize, const SourceScript& script) {
    EXPECTED_STREAM stream{bStreamId, cbBufferSize, Bytes{}, PacketTimes{}};
    REFERENCE_TIME rtCurrent = 0;
    for (const SourceStep& step : script) {
        // An empty sample adds no bytes and no packet, and leaves rtCurrent where it was.
        if (step.kind != SourceStep::Kind::Sample || step.bytes.empty()) continue;
        stream.payload->insert(stream.payload->end(), step.bytes.begin(), step.bytes.end());
        // An untimed sample starts where the one before it stopped; if that one had no valid stop,
        // this is its start.
        const REFERENCE_TIME rtStart = step.bTimeValid ? step.rtStart : rtCurrent;
        const REFERENCE_TIME rtStop = step.bTimeValid && step.bStopValid ? step.rtStop : rtStart;
        // Rounds up: 61440 bytes make one block, 61441 make two. Only the first block of a sync
        // point carries a time; the others expect none.
        const size_t nBlocks = (step.bytes.size() + kMaxPayload - 1) / kMaxPayload;
        for (size_t b = 0; b < nBlocks; ++b) {
            stream.packetTimes->push_back(b == 0 && step.bSyncPoint
                                              ? std::optional<LONGLONG>(Clock90k(rtStart))
                                              : std::nullopt);
        }
        rtCurrent = rtStop;
    }
    return stream;
}

testing::AssertionResult JoinOutputSamples(const std::vector<ReceivedSample>& samples,
                                           Bytes* pStream) {
    pStream->clear();
    std::ostringstream findings;
    for (size_t i = 0; i < samples.size(); ++i) {
        const ReceivedSample& s = samples[i];
        const auto llPos = static_cast<REFERENCE_TIME>(pStream->size());
        // Positions count the bytes really joined so far, so one wrong stamp does not shift the
        // checks of the samples after it.
        if (s.hrTime != S_OK || s.rtStart != llPos ||
            s.rtStop != llPos + static_cast<REFERENCE_TIME>(s.bytes.size())) {
            findings << "sample " << i << " stamped " << s.rtStart << "-" << s.rtStop
                     << " at position " << llPos << " with " << s.bytes.size() << " bytes\n";
        }
        if (s.bSyncPoint || s.bDiscontinuity || s.bPreroll) {
            findings << "sample " << i << " carries flags\n";
        }
        pStream->insert(pStream->end(), s.bytes.begin(), s.bytes.end());
    }
    if (findings.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << findings.str();
}

}  // namespace mpeg1_test
