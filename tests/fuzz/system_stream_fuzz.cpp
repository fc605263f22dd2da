// System-stream parser (`tarnmux check`): every pack, packet and violation it reports lies in
// the input, in order and without overlap; the payload it collects is the input's bytes at the
// packets' payload offsets; what it counts and keeps in summary does not depend on what it is
// asked to record; and a descriptor read through a window gives what the bytes in memory give.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "systemstream/stream_window.h"
#include "systemstream/system_stream_parser.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// These sizes are the least each structure takes: 12 bytes for a pack header, 12 for a system
// header before its stream entries, and 6 for a packet's start code and length field.
constexpr ULONGLONG kPackHeaderSize = 12;
constexpr ULONGLONG kSystemHeaderFixedSize = 12;
constexpr ULONGLONG kPacketPrefixSize = 6;

// The bounds test comes first and short-circuits the rest, so an offset too near the end gives
// false without a read. With 10 bytes, offset 6 is the last that can match.
bool StartCodeAt(const BYTE* pData, ULONGLONG cbData, ULONGLONG llOffset, BYTE bCode) {
    return llOffset + 4 <= cbData && pData[llOffset] == 0 && pData[llOffset + 1] == 0 &&
           pData[llOffset + 2] == 1 && pData[llOffset + 3] == bCode;
}

// Walks the packs with llNext at the end of the headers seen so far. CheckPackets indexes
// report.packs by nPack, so the size check here has to run before it.
void CheckPacks(const SYSTEM_STREAM_REPORT& report, const BYTE* pData, ULONGLONG cbData) {
    FUZZ_CHECK(report.packs.size() == report.nPacks);
    ULONGLONG llNext = 0;
    for (const PACK_INFO& pack : report.packs) {
        FUZZ_CHECK(pack.llOffset >= llNext);
        FUZZ_CHECK(pack.llOffset + kPackHeaderSize <= cbData);
        FUZZ_CHECK(StartCodeAt(pData, cbData, pack.llOffset, 0xBA));
        // The clock reference is a 33-bit field, so a larger value could not have come from the
        // stream.
        FUZZ_CHECK(pack.llScr < (1ULL << 33));
        llNext = pack.llOffset + kPackHeaderSize;
        if (pack.systemHeader) {
            const SYSTEM_HEADER_INFO& header = *pack.systemHeader;
            // A system header has to start right where the pack header ends: a pack at 0 puts it
            // at 12, and llNext then moves to 24.
            FUZZ_CHECK(header.llOffset == llNext);
            FUZZ_CHECK(StartCodeAt(pData, cbData, header.llOffset, 0xBB));
            // Each stream entry takes 3 bytes, so a header at 12 with two entries needs at least
            // 12 + 12 + 6 = 30 bytes of input.
            FUZZ_CHECK(header.llOffset + kSystemHeaderFixedSize + 3 * header.streams.size() <=
                       cbData);
            llNext = header.llOffset + kSystemHeaderFixedSize;
        }
    }
}

// Rebuilds each stream's payload and packet count from the packet list and the raw input, then
// holds the report's streams to them. It needs a report made with packs, packets and payload all
// recorded.
void CheckPackets(const SYSTEM_STREAM_REPORT& report, const BYTE* pData, ULONGLONG cbData) {
    FUZZ_CHECK(report.packets.size() == report.nPackets);
    // One slot for each value a BYTE can have, so a stream id indexes directly.
    std::vector<std::vector<BYTE>> payloads(256);
    std::vector<ULONGLONG> counts(256, 0);
    ULONGLONG llNext = 0;
    for (const PACKET_INFO& packet : report.packets) {
        // Must hold before the next line uses nPack as an index.
        FUZZ_CHECK(packet.nPack < report.nPacks);
        const PACK_INFO& pack = report.packs[packet.nPack];
        // A packet follows its pack's header, and the system header's fixed fields when the
        // pack has one.
        const ULONGLONG llHeadersEnd = pack.systemHeader
                                           ? pack.systemHeader->llOffset + kSystemHeaderFixedSize
                                           : pack.llOffset + kPackHeaderSize;
        FUZZ_CHECK(packet.llOffset >= std::max(llNext, llHeadersEnd));
        // The last pack has no successor, so its packets are bounded only by the input's end.
        if (packet.nPack + 1 < report.nPacks) {
            FUZZ_CHECK(packet.llOffset < report.packs[packet.nPack + 1].llOffset);
        }
        // Lower codes, such as 0xBA for a pack and 0xBB for a system header, are not packets.
        FUZZ_CHECK(packet.bStreamId >= 0xBC);
        FUZZ_CHECK(StartCodeAt(pData, cbData, packet.llOffset, packet.bStreamId));
        FUZZ_CHECK(packet.llPayloadOffset >= packet.llOffset + kPacketPrefixSize);
        const ULONGLONG llEnd = packet.llPayloadOffset + packet.cbPayload;
        FUZZ_CHECK(llEnd <= cbData);
        // The payload may end before the declared length does, but not after it. A packet at 24
        // with length 100 may end at 130 or, cut short, at 120.
        FUZZ_CHECK(llEnd <= packet.llOffset + kPacketPrefixSize + packet.cbPacketLength);
        // A DTS may not appear without a PTS. An absent stamp counts as 0 below and so passes the
        // range checks.
        FUZZ_CHECK(!packet.llDts || packet.llPts);
        FUZZ_CHECK(packet.llPts.value_or(0) < (1ULL << 33));
        FUZZ_CHECK(packet.llDts.value_or(0) < (1ULL << 33));
        payloads[packet.bStreamId].insert(payloads[packet.bStreamId].end(),
                                          pData + packet.llPayloadOffset, pData + llEnd);
        ++counts[packet.bStreamId];
        // The next packet is measured from where this payload really ended, not from its declared
        // length: in the case above, from 120 and not 130.
        llNext = std::max(llEnd, packet.llOffset + kPacketPrefixSize);
    }
    size_t nStreams = 0;
    for (const STREAM_PAYLOAD_INFO& stream : report.streams) {
        // Comparing addresses also catches a duplicate id, since one lookup cannot return two
        // different entries.
        FUZZ_CHECK(report.FindStream(stream.bStreamId) == &stream);
        FUZZ_CHECK(stream.nPackets == counts[stream.bStreamId]);
        FUZZ_CHECK(stream.payload == payloads[stream.bStreamId]);
        FUZZ_CHECK(stream.cbPayload == stream.payload.size());
        ++nStreams;
    }
    // The loop above sees only streams the report lists; this count catches one that had packets
    // but was left out.
    FUZZ_CHECK(nStreams == static_cast<size_t>(std::count_if(counts.begin(), counts.end(),
                                                             [](ULONGLONG n) { return n != 0; })));
    if (report.llEndCodeOffset) {
        const ULONGLONG llEndCode = *report.llEndCodeOffset;
        FUZZ_CHECK(StartCodeAt(pData, cbData, llEndCode, 0xB9));
        // With no packets llNext is still 0, and the end code may then lie anywhere after the last
        // pack's start.
        FUZZ_CHECK(llEndCode >= llNext);
        FUZZ_CHECK(report.packs.empty() || report.packs.back().llOffset < llEndCode);
    }
}

// The summary kept whatever is recorded: the first and last pack, the system headers, each
// stream's PTS range.
void CheckSummary(const SYSTEM_STREAM_REPORT& report) {
    // The summary is compared with the recorded lists, so this needs the full report; in a
    // counting one the lists are empty.
    FUZZ_CHECK(report.firstPack.has_value() == !report.packs.empty());
    if (!report.packs.empty()) {
        FUZZ_CHECK(report.firstPack->llOffset == report.packs.front().llOffset);
        FUZZ_CHECK(report.lastPack->llOffset == report.packs.back().llOffset);
        FUZZ_CHECK(report.lastPack->llScr == report.packs.back().llScr);
    }
    const auto nHeaders = std::count_if(report.packs.begin(), report.packs.end(),
                                        [](const PACK_INFO& pack) { return pack.systemHeader; });
    FUZZ_CHECK(report.nSystemHeaders == static_cast<ULONGLONG>(nHeaders));
    for (const STREAM_PAYLOAD_INFO& stream : report.streams) {
        // First and last go by stream order, not by value: stamps 900, 300, 600 give 900 and 600.
        // Packets without a PTS are passed over, and a stream with none must report neither.
        std::optional<ULONGLONG> llFirst;
        std::optional<ULONGLONG> llLast;
        for (const PACKET_INFO& packet : report.packets) {
            if (packet.bStreamId != stream.bStreamId || !packet.llPts) continue;
            if (!llFirst) llFirst = packet.llPts;
            llLast = packet.llPts;
        }
        FUZZ_CHECK(stream.llFirstPts == llFirst && stream.llLastPts == llLast);
    }
}

// The counting parse again, from a descriptor read through the smallest window the reader
// works with.
void CheckWindowedRead(const BYTE* pData, size_t cbData, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                       const SYSTEM_STREAM_REPORT& counted) {
    const int fd = memfd_create("system_stream_fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(cbData == 0 || write(fd, pData, cbData) == static_cast<ssize_t>(cbData));
    // The write leaves the descriptor's offset at the end, where a read would return nothing.
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    CStreamWindow window(fd, 70 * 1024);
    SYSTEM_STREAM_REPORT read;
    // The options must be those that produced counted, since the violation cap and the length of
    // each stream's start depend on them. The descriptor stays open until the parse returns
    // because the window reads through it.
    FUZZ_CHECK(ParseSystemStream(&window, options, &read) == S_OK);
    close(fd);
    FUZZ_CHECK(read.cbStream == counted.cbStream && read.nPackets == counted.nPackets);
    FUZZ_CHECK(read.nViolations == counted.nViolations);
    for (size_t i = 0; i < counted.violations.size(); ++i) {
        FUZZ_CHECK(read.violations[i].llOffset == counted.violations[i].llOffset);
        FUZZ_CHECK(read.violations[i].message == counted.violations[i].message);
    }
    FUZZ_CHECK(read.streams.size() == counted.streams.size());
    for (size_t i = 0; i < counted.streams.size(); ++i) {
        FUZZ_CHECK(read.streams[i].cbPayload == counted.streams[i].cbPayload);
        FUZZ_CHECK(read.streams[i].start == counted.streams[i].start);
    }
}

}  // namespace

// The full parse is checked against the input first, then serves as the reference for the counting
// parse, which in turn is the reference for the windowed one.
extern "C" int LLVMFuzzerTestOneInput(const BYTE* pData, size_t cbData) {
    const std::span<const BYTE> data(pData, cbData);
    SYSTEM_STREAM_REPORT full;
    // Malformed input has to come back as violations in the report, not as a failed result, so
    // S_OK is required for any bytes.
    FUZZ_CHECK(ParseSystemStream(data, SYSTEM_STREAM_PARSE_OPTIONS{}, &full) == S_OK);
    FUZZ_CHECK(full.cbStream == cbData);
    CheckPacks(full, pData, cbData);
    CheckPackets(full, pData, cbData);
    CheckSummary(full);
    // The default options keep at most 1000 violations while nViolations counts on: 1500 found
    // leaves 1000 stored.
    FUZZ_CHECK(full.violations.size() == std::min<ULONGLONG>(full.nViolations, 1000));
    for (const STREAM_VIOLATION& violation : full.violations) {
        FUZZ_CHECK(violation.llOffset <= cbData);
        FUZZ_CHECK(!violation.message.empty());
    }
    // An MPEG-2 program stream is refused as such before any verdict; the reader stops at its
    // first pack.
    if (full.bMpeg2Program) FUZZ_CHECK(full.nPacks == 0 && full.packets.empty());
    if (full.IsValid() && !full.bMpeg2Program) {
        // In a valid stream the end code is the last four bytes, at 96 in an input of 100, so an
        // empty input cannot be valid.
        FUZZ_CHECK(full.llEndCodeOffset && *full.llEndCodeOffset + 4 == cbData);
        FUZZ_CHECK(StartCodeAt(pData, cbData, 0, 0xBA));
    }

    // Counting only, as `tarnmux check` does on a large file: the same findings.
    SYSTEM_STREAM_PARSE_OPTIONS counting;
    counting.bRecordPacks = false;
    counting.bRecordPackets = false;
    counting.bCollectPayload = false;
    // Both limits come from the input's size, so a run repeats exactly. A size of 130 gives 2 for
    // each; zero also occurs, and then nothing is kept but the totals must still agree.
    counting.nMaxViolations = cbData % 4;
    counting.cbStreamStart = cbData % 64;
    SYSTEM_STREAM_REPORT counted;
    FUZZ_CHECK(ParseSystemStream(data, counting, &counted) == S_OK);
    FUZZ_CHECK(counted.packs.empty() && counted.packets.empty());
    FUZZ_CHECK(counted.nPacks == full.nPacks && counted.nPackets == full.nPackets);
    FUZZ_CHECK(counted.nViolations == full.nViolations);
    FUZZ_CHECK(counted.violations.size() ==
               std::min<ULONGLONG>(counted.nViolations, counting.nMaxViolations));
    // A lower cap must keep the earliest violations, so the list is a prefix of the full one. The
    // cap is at most 3 here, well under the full parse's 1000.
    for (size_t i = 0; i < counted.violations.size(); ++i) {
        FUZZ_CHECK(counted.violations[i].llOffset == full.violations[i].llOffset);
        FUZZ_CHECK(counted.violations[i].message == full.violations[i].message);
    }
    FUZZ_CHECK(counted.llEndCodeOffset == full.llEndCodeOffset);
    FUZZ_CHECK(counted.streams.size() == full.streams.size());
    for (size_t i = 0; i < counted.streams.size(); ++i) {
        FUZZ_CHECK(counted.streams[i].bStreamId == full.streams[i].bStreamId);
        // Byte totals are kept even though the payload itself is not.
        FUZZ_CHECK(counted.streams[i].cbPayload == full.streams[i].cbPayload);
        FUZZ_CHECK(counted.streams[i].payload.empty());
        FUZZ_CHECK(counted.streams[i].llLastPts == full.streams[i].llLastPts);
        const std::vector<BYTE>& payload = full.streams[i].payload;
        // The kept start is cut to the shorter of the payload and the limit: with a limit of 20, a
        // 10-byte payload is kept whole and a 50-byte one gives its first 20.
        FUZZ_CHECK(counted.streams[i].start ==
                   std::vector<BYTE>(payload.begin(),
                                     payload.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                           payload.size(), counting.cbStreamStart))));
    }
    FUZZ_CHECK(counted.nSystemHeaders == full.nSystemHeaders);
    CheckWindowedRead(pData, cbData, counting, counted);
    return 0;
}
