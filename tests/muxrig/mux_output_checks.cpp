/*
 * Parses a run's bytes and gathers broken rules as text, so an empty string means the run passed.
 * The parser's own violations come first, then the end code, then the pairing of packs with
 * packets, and last the limits on each packet. A run that may be cut is forgiven one closing
 * complaint and one pack without its packet.
 */
#include "tests/muxrig/mux_output_checks.h"

#include <algorithm>
#include <sstream>

#include "apps/systemstream/system_stream_parser.h"

namespace {

constexpr ULONGLONG kMaxPayload = 61440;

bool IsCutShort(const STREAM_VIOLATION& v) {
    return v.message.rfind("truncated", 0) == 0 || v.message.rfind("missing end code", 0) == 0;
}

}  // namespace

std::string CheckMuxOutput(std::span<const BYTE> stream, const std::vector<BYTE>& streamIds,
                           MuxOutputEnd end, SYSTEM_STREAM_REPORT* pReport) {
    std::ostringstream problems;
    if (stream.empty()) {
        if (end == MuxOutputEnd::Complete) problems << "no byte written\n";
        return problems.str();
    }
    SYSTEM_STREAM_REPORT report;
    const HRESULT hr = ParseSystemStream(stream, SYSTEM_STREAM_PARSE_OPTIONS{}, &report);
    if (hr != S_OK) return "the parser failed\n";

    const bool bEnded = report.llEndCodeOffset.has_value();
    for (size_t i = 0; i < report.violations.size(); ++i) {
        const STREAM_VIOLATION& v = report.violations[i];
        // The last entry in the list is the last complaint only if the parser counted no more than
        // it listed.
        const bool bLast = i + 1 == report.violations.size() && report.nViolations == i + 1;
        if (bLast && !bEnded && end == MuxOutputEnd::MayBeCut && IsCutShort(v)) continue;
        problems << "at " << v.llOffset << ": " << v.message << "\n";
    }
    if (end == MuxOutputEnd::Complete && !bEnded) problems << "no end code\n";

    // A cut stream may end inside the packet of its last pack.
    const size_t nPacks = report.packs.size();
    // Five packs with four packets pass here when there is no end code; with one, the counts must
    // match.
    if (report.packets.size() != nPacks && !(report.packets.size() + 1 == nPacks && !bEnded)) {
        problems << nPacks << " packs hold " << report.packets.size() << " packets\n";
    }
    for (size_t i = 0; i < nPacks; ++i) {
        if (report.packs[i].systemHeader.has_value() != (i == 0)) {
            problems << "pack " << i << (i == 0 ? " lacks" : " repeats") << " the system header\n";
        }
    }
    for (size_t i = 0; i < report.packets.size(); ++i) {
        const PACKET_INFO& packet = report.packets[i];
        // Equal indexes leave no pack with a second packet and keep the packets in pack order.
        if (packet.nPack != i) problems << "packet " << i << " is in pack " << packet.nPack << "\n";
        if (packet.cbPayload > kMaxPayload) {
            problems << "packet " << i << " holds " << packet.cbPayload << " payload bytes\n";
        }
        if (std::find(streamIds.begin(), streamIds.end(), packet.bStreamId) == streamIds.end()) {
            problems << "packet " << i << " of stream " << int{packet.bStreamId}
                     << ", which the run did not number\n";
        }
    }
    // The report is handed over even when problems were found, but not for an empty stream or a
    // failed parse.
    if (pReport != nullptr) *pReport = std::move(report);
    std::string text = problems.str();
    if (text.size() > 2000) text.resize(2000);
    return text;
}
