// The first pass over a system stream read in pieces on threads finds what one reader finds
// from front to back, for any bytes and any number of pieces. Threads for every input make it
// slow beside the other system-stream targets, so it is a target of its own.
#include <sys/mman.h>
#include <unistd.h>

#include "muxing/parsers/system_stream_split_scan.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using tarn::tarnmux::ScannedStream;
using tarn::tarnmux::SystemStreamScan;

bool SameStreams(const SystemStreamScan& a, const SystemStreamScan& b) {
    if (a.streams.size() != b.streams.size()) return false;
    for (size_t i = 0; i < a.streams.size(); ++i) {
        const ScannedStream& x = a.streams[i];
        const ScannedStream& y = b.streams[i];
        if (x.bStreamId != y.bStreamId || x.nPackets != y.nPackets || x.cbPayload != y.cbPayload)
            return false;
    }
    return true;
}

bool SameScan(const SystemStreamScan& a, const SystemStreamScan& b) {
    if (!SameStreams(a, b) || a.damage.size() != b.damage.size()) return false;
    for (size_t i = 0; i < a.damage.size(); ++i) {
        if (a.damage[i].llOffset != b.damage[i].llOffset || a.damage[i].text != b.damage[i].text)
            return false;
    }
    return a.padding.nPackets == b.padding.nPackets && a.padding.cbPayload == b.padding.cbPayload &&
           a.other.nPackets == b.other.nPackets && a.other.cbPayload == b.other.cbPayload &&
           a.nPacks == b.nPacks && a.bEndCode == b.bEndCode && a.nDamage == b.nDamage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* pData, size_t cbData) {
    tarn::fuzz::CPieceByteSource whole(pData, cbData);
    SystemStreamScan expected;
    FUZZ_CHECK(ScanSystemStream(&whole, &expected) == S_OK);
    // The pieces read a file in memory; the count of them is drawn from the input's length.
    const int fd = memfd_create("split-scan", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, pData, cbData) == static_cast<ssize_t>(cbData)) {
        const unsigned nPieces = 2 + static_cast<unsigned>(cbData % 7);
        SystemStreamScan got;
        FUZZ_CHECK(ScanSystemStreamFile(fd, static_cast<LONGLONG>(cbData), &got, {nPieces, 1}) ==
                   S_OK);
        FUZZ_CHECK(SameScan(expected, got));
    }
    close(fd);
    return 0;
}
