// A system stream given as an input: each of its MPEG-1 video and MPEG audio streams opened as
// an input of its own, moved by its start offset, and what a first pass over it found (streams
// left out, damage) for the warnings and the summary.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "muxing/graph/mux_input.h"
#include "muxing/graph/source_clock.h"
#include "muxing/graph/system_stream_demux.h"
#include "apps/tarnmux/mux/spooled_input.h"
#include "muxing/parsers/system_stream_scan.h"

namespace tarn::tarnmux {

struct SYSTEM_STREAM_INPUT {
    std::string path;
    SystemStreamScan scan;
    // Streams joined end to end make parts that play one after the other: how many, once
    // every walk is done (1 when a walk failed; the run reports that).
    ULONG Parts() const;
    // Bytes in front of the first pack, skipped.
    LONGLONG llLeadingBytes = 0;
    // The copy that the streams of a pipe or of standard input read, for as long as they do.
    std::unique_ptr<CSpooledInput> pSpool;
    // The read the streams share.
    std::shared_ptr<CSystemStreamDemux> pDemux;
    // Streams it let go to a read of their own.
    ULONG SecondReads() const;
    // Where the streams' shifts come from; its walks (which may read the copy) go on while the
    // run does.
    std::shared_ptr<CSourceClock> pClock;
};

// Opens the streams of the system stream at path, in the order of their first packets, and
// appends them to *pInputs. pOpened is the input already opened at its start, or null; a pipe
// or standard input is copied into a temporary file first. The streams take their payload from
// one read of the input, and their times are shifted to the source's clock (CSourceClock,
// walking beside the run). On failure *pReason says why in words (naming the
// stream), and *pInputs is as it was.
HRESULT OpenSystemStreamInputs(const std::string& path, std::unique_ptr<CInputByteSource> pOpened,
                               std::vector<std::unique_ptr<CMuxInput>>* pInputs,
                               SYSTEM_STREAM_INPUT* pFile, std::string* pReason);

}  // namespace tarn::tarnmux
