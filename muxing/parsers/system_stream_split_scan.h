// The first pass over a system stream in a regular file, in pieces read at once on threads of
// their own: the same scan as one reader's from front to back, in a fraction of its time.
#pragma once

#include "muxing/parsers/system_stream_scan.h"

namespace tarn::tarnmux {

struct ScanPieces {
    unsigned nPieces = 4;
    // A file shorter than two pieces of this size is read in one.
    LONGLONG cbMinPiece = LONGLONG{8} << 20;
};

// Reads the system stream in the llSize bytes of the regular file open at fd into *pScan. Each
// piece but the first begins at the first pack start code in it; the pieces are joined where
// the reader of one stopped at the pack header the next began with, and a piece that began
// anywhere else (a start code inside a payload, damage) is read again from where the one before
// it stopped.
HRESULT ScanSystemStreamFile(int fd, LONGLONG llSize, SystemStreamScan* pScan,
                             const ScanPieces& pieces = {});

}  // namespace tarn::tarnmux
