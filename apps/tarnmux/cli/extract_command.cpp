/*
 * Runs tarnmux extract: hands the parsed command to ExtractStreams, then turns what comes back
 * into warnings, a summary and an exit code. RunExtract holds the order: the warnings come first,
 * whether or not the run succeeded, then a failure or the summary. The summary is either JSON on
 * standard output or text on standard error.
 */
#include "apps/tarnmux/cli/extract_command.h"

#include <cerrno>
#include <cstdio>

#include "apps/tarnmux/cli/damage_report.h"
#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/json_output.h"
#include "apps/tarnmux/cli/messages.h"
#include "apps/tarnmux/mux/stream_extraction.h"

using namespace tarn::tarnmux;

namespace {

using ULL = unsigned long long;

void PrintSummary(const EXTRACT_RESULT& result, FILE* out) {
    std::fprintf(out, "streams: %zu\n", result.streams.size());
    for (const EXTRACTED_STREAM& stream : result.streams) {
        // The casts make the arguments match %llu whatever integer type the counts have.
        std::fprintf(out, "  0x%02X %s: %s, %llu bytes, %llu packet%s\n", stream.bStreamId,
                     StreamKindText(stream.bStreamId), OutputDisplayName(stream.path).c_str(),
                     static_cast<ULL>(stream.cbBytes), static_cast<ULL>(stream.nPackets),
                     stream.nPackets == 1 ? "" : "s");
    }
    std::fprintf(out,
                 "left out: %llu padding packets (%llu bytes), %llu other packets (%llu "
                 "bytes)\n",
                 static_cast<ULL>(result.padding.nPackets),
                 static_cast<ULL>(result.padding.cbPayload),
                 static_cast<ULL>(result.other.nPackets), static_cast<ULL>(result.other.cbPayload));
}

// Keys appear in the order written here, as ordered_json keeps it. Under "damage", "count" is the
// full number while "first" lists only the places kept, so the list may be shorter than the count.
nlohmann::ordered_json SummaryJson(const std::string& name, const EXTRACT_RESULT& result) {
    using json = nlohmann::ordered_json;
    json streams = json::array();
    for (const EXTRACTED_STREAM& stream : result.streams) {
        streams.push_back({{"id", stream.bStreamId},
                           {"id_hex", StreamIdHex(stream.bStreamId)},
                           {"kind", JsonStreamKind(stream.bStreamId)},
                           {"file", stream.path},
                           {"bytes", stream.cbBytes},
                           {"packets", stream.nPackets}});
    }
    json damage = json::array();
    for (const SystemStreamDamage& place : result.damage) {
        damage.push_back({{"offset", place.llOffset}, {"text", place.text}});
    }
    return {{"input", name},
            {"packs", result.nPacks},
            {"streams", streams},
            {"left_out",
             {{"padding_packets", result.padding.nPackets},
              {"padding_bytes", result.padding.cbPayload},
              {"other_packets", result.other.nPackets},
              {"other_bytes", result.other.cbPayload}}},
            {"damage", {{"count", result.nDamage}, {"first", damage}}}};
}

// Copies only what the extraction itself needs; bQuiet and bJson concern the printing and stay
// with RunExtract.
EXTRACT_REQUEST RequestOf(const ExtractCommand& command) {
    EXTRACT_REQUEST request;
    request.input = command.input;
    request.directory = command.directory;
    request.streams = command.streams;
    request.output = command.output;
    return request;
}

}  // namespace

int RunExtract(const ExtractCommand& command) {
    const std::string name = InputDisplayName(command.input);
    EXTRACT_RESULT result;
    EXTRACT_FAILURE failure;
    const HRESULT hr = ExtractStreams(RequestOf(command), &result, &failure);
    // Reported before hr is tested, so that a failed run still shows what was found up to then.
    ReportLeadingBytes(name, result.llLeadingBytes);
    ReportLeftOutStreams(name, result.otherStreams, "extracted unless chosen");
    ReportSystemStreamDamage(name, result.damage, result.nDamage);
    if (FAILED(hr)) {
        // A subject names the output that could not be written, which exits with 1. Without one
        // the input is at fault, explained by reason if there is one and otherwise by hr, and the
        // exit code is 2.
        if (!failure.subject.empty()) {
            ReportFailure(OutputDisplayName(failure.subject).c_str(), "cannot write", hr,
                          failure.nErrno);
            return kExitFailure;
        }
        if (!failure.reason.empty()) {
            ReportMessage(name.c_str(), "cannot extract: " + failure.reason);
        } else {
            ReportFailure(name.c_str(), "cannot read", hr, failure.nErrno);
        }
        return kExitUsage;
    }
    // Tested before bQuiet, so -q does not suppress the JSON.
    if (command.bJson) {
        if (PrintJson(SummaryJson(name, result), stdout)) return kExitSuccess;
        ReportSummaryNotWritten(errno, result.streams.size() == 1
                                           ? OutputDisplayName(result.streams[0].path) + " was made"
                                           : "the streams' files were made");
        // The extraction itself succeeded, so this code differs from a failure: a script can tell
        // that the files exist and only the summary is lacking.
        return kExitSummaryNotWritten;
    }
    // Standard error is used because with "-o -" the stream itself goes to standard output.
    if (!command.bQuiet) PrintSummary(result, stderr);
    return kExitSuccess;
}
