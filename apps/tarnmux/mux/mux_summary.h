// The summary at the end of a mux run: each stream with its id, kind, format, frames, bytes
// and duration; the output's size, packs and overhead; the run's time and speed.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

struct MUX_STREAM_SUMMARY {
    BYTE bStreamId = 0;
    std::string kind;    // "video" or "audio"
    std::string format;  // in words
    ULONG nFrames = 0;
    LONGLONG llBytes = 0;
    REFERENCE_TIME rtDuration = 0;
    std::string input;                    // the input file's name as messages show it
    std::optional<BYTE> bSourceStreamId;  // the stream of the system stream input it was
    std::string note;             // a line under the stream's when not empty: what was left out
    REFERENCE_TIME rtOffset = 0;  // its start offset, kept from the system stream it came from
};

// What a system stream given as an input held that was not muxed.
struct MUX_LEFT_OUT_SUMMARY {
    std::string input;
    ULONGLONG nPaddingPackets = 0;
    ULONGLONG cbPadding = 0;
    ULONGLONG nOtherPackets = 0;  // private and reserved streams
    ULONGLONG cbOther = 0;
    ULONG nParts = 1;  // streams joined end to end, played one after the other
    // Streams that lay so far from the others in the file that the shared read let them go to
    // a read of their own, and the bound it holds for the others.
    ULONG nSecondReads = 0;
    ULONGLONG cbHeldBound = 0;
};

struct MUX_OUTPUT_SUMMARY {
    std::string output;
    LONGLONG llBytes = 0;
    std::optional<ULONGLONG> nPacks;  // unknown for standard output, which is not read back
    LONGLONG llInputBytes = 0;
    double dSeconds = 0;
    // "decoder" or "block": how the multiplexer timed the stream.
    std::string timing;
};

void PrintMuxSummary(FILE* out, const std::vector<MUX_STREAM_SUMMARY>& streams,
                     const std::vector<MUX_LEFT_OUT_SUMMARY>& leftOut,
                     const MUX_OUTPUT_SUMMARY& output);

}  // namespace tarn::tarnmux
