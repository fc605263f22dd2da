// Runs an elementary-stream parser to its end and checks what every piece it hands out must
// obey, so that the targets only add what is particular to their format.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "muxing/parsers/elementary_sample.h"
#include "tests/fuzz/fuzz_check.h"

namespace tarn::fuzz {

struct ParsedSample {
    std::vector<BYTE> bytes;
    LONGLONG llOffset = 0;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    bool bSyncPoint = false;

    bool operator==(const ParsedSample&) const = default;
};

struct ParserRun {
    HRESULT hrOpen = E_FAIL;
    // S_FALSE when the parser reached the end of the stream, else its failure.
    HRESULT hrEnd = E_FAIL;
    std::vector<ParsedSample> samples;
    LONGLONG cbDelivered = 0;
};

// Reads every sample into cbBuffer-byte pieces. Each piece must be non-empty, fit the buffer,
// copy the input's bytes at its offset, follow the previous piece, and carry a time only when
// it begins a sample. Failures must be sticky and come with a reason.
template <typename Parser>
ParserRun RunParser(Parser& parser, const BYTE* pData, size_t cbData, size_t cbBuffer) {
    ParserRun run;
    run.hrOpen = parser.Open();
    if (FAILED(run.hrOpen)) {
        FUZZ_CHECK(parser.Error().Result() == run.hrOpen);
        FUZZ_CHECK(parser.Error().Text()[0] != '\0');
        return run;
    }
    std::vector<BYTE> buffer(cbBuffer);
    bool bInSample = false;
    LONGLONG llNext = 0;
    // Every call hands out a byte or ends, so more calls than bytes means a loop.
    for (size_t nCalls = 0;; ++nCalls) {
        FUZZ_CHECK(nCalls <= cbData + 1);
        tarnmux::ElementarySample piece;
        const HRESULT hr = parser.ReadSample(buffer.data(), buffer.size(), &piece);
        if (hr == S_FALSE) {
            FUZZ_CHECK(!bInSample);
            tarnmux::ElementarySample again;
            FUZZ_CHECK(parser.ReadSample(buffer.data(), buffer.size(), &again) == S_FALSE);
            run.hrEnd = S_FALSE;
            return run;
        }
        if (FAILED(hr)) {
            FUZZ_CHECK(parser.Error().Result() == hr);
            FUZZ_CHECK(parser.Error().Text()[0] != '\0');
            tarnmux::ElementarySample again;
            FUZZ_CHECK(parser.ReadSample(buffer.data(), buffer.size(), &again) == hr);
            run.hrEnd = hr;
            return run;
        }
        FUZZ_CHECK(hr == S_OK);
        FUZZ_CHECK(piece.cbData > 0 && piece.cbData <= cbBuffer);
        FUZZ_CHECK(piece.llOffset >= llNext);
        FUZZ_CHECK(static_cast<ULONGLONG>(piece.llOffset) + piece.cbData <= cbData);
        FUZZ_CHECK(std::memcmp(buffer.data(), pData + piece.llOffset, piece.cbData) == 0);
        FUZZ_CHECK(piece.bTimeValid == !bInSample);
        if (bInSample) {
            // The rest of a sample follows its first piece without a gap.
            FUZZ_CHECK(piece.llOffset == llNext);
            ParsedSample& sample = run.samples.back();
            sample.bytes.insert(sample.bytes.end(), buffer.data(), buffer.data() + piece.cbData);
        } else {
            FUZZ_CHECK(piece.rtStop > piece.rtStart);
            run.samples.push_back({{buffer.data(), buffer.data() + piece.cbData},
                                   piece.llOffset,
                                   piece.rtStart,
                                   piece.rtStop,
                                   piece.bSyncPoint});
        }
        llNext = piece.llOffset + static_cast<LONGLONG>(piece.cbData);
        run.cbDelivered += static_cast<LONGLONG>(piece.cbData);
        bInSample = !piece.bSampleEnd;
    }
}

// A pipe-sized buffer, from 1 to 4096 bytes, that still depends on nothing but the input.
inline size_t SmallBufferFor(const BYTE* pData, size_t cbData) {
    size_t uHash = cbData;
    for (size_t i = 0; i < std::min<size_t>(cbData, 16); ++i) {
        uHash = uHash * 131 + pData[i];
    }
    return 1 + uHash % 4096;
}

}  // namespace tarn::fuzz
