/*
 * Puts the state of the inputs and the result of a run into messages, a summary and a list for
 * verification. The warnings and the check for empty inputs go straight out as messages, while
 * PrintRunSummary first gathers plain records and then hands them to the text or the JSON printer.
 * The summary and VerifyInputs both take their stream ids from StreamIdsOf, so they name a stream
 * alike. Both also read what each input has delivered, so they belong after the muxing.
 */
#include "apps/tarnmux/cli/mux_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "systemstream/system_stream_file.h"
#include "apps/tarnmux/cli/damage_report.h"
#include "apps/tarnmux/cli/json_output.h"
#include "apps/tarnmux/cli/messages.h"
#include "apps/tarnmux/cli/mux_json.h"
#include "apps/tarnmux/mux/mux_summary.h"
#include "apps/tarnmux/mux/stream_ids.h"

using namespace tarn::tarnmux;

namespace {

using InputList = std::vector<std::unique_ptr<CMuxInput>>;

// Ids are worked out from the kinds of the whole list in order, and callers match them by index:
// ids[i] belongs to inputs[i]. Passing a reordered or partial list would break that match with the
// run.
std::vector<BYTE> StreamIdsOf(const InputList& inputs) {
    std::vector<StreamKind> kinds;
    for (const std::unique_ptr<CMuxInput>& pInput : inputs) kinds.push_back(pInput->Kind());
    return AssignStreamIds(kinds);
}

std::string Bytes(LONGLONG cb) { return std::to_string(cb) + (cb == 1 ? " byte" : " bytes"); }

// A regular file is read back for its packs; standard output and devices are not.
std::optional<ULONGLONG> CountPacks(const std::string& output) {
    // stat follows symbolic links, so a link to a regular file is counted too. A pipe must not get
    // past this test, since opening it for reading could block.
    struct stat info {};
    if (output == kStandardStreamName || stat(output.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    SYSTEM_STREAM_PARSE_OPTIONS options;
    // Only the total is wanted, so the parser is told to keep no packs, packets, payload or
    // violations, which spares memory on a long file.
    options.bRecordPacks = false;
    options.bRecordPackets = false;
    options.bCollectPayload = false;
    options.nMaxViolations = 0;
    SYSTEM_STREAM_REPORT report;
    // A file that cannot be parsed leaves the count unknown and does not fail the run, whose
    // output exists already.
    if (FAILED(ParseSystemStreamFile(output.c_str(), options, &report))) return std::nullopt;
    return report.nPacks;
}

std::string Hex(BYTE b) {
    // Two digits are the most a BYTE needs: 0xE0 takes four characters and the terminator, well
    // within the eight.
    char sz[8];
    std::snprintf(sz, sizeof(sz), "0x%02X", b);
    return sz;
}

// Warnings only video can earn: packs inside it, and a last picture cut short.
void ReportVideoWarnings(const CMuxInput& input, const std::string& name) {
    const SystemCodesInVideo codes = input.SystemCodes();
    if (codes.llCount > 0) {
        ReportMessage(name.c_str(),
                      "warning: " + std::to_string(codes.llCount) +
                          (codes.llCount == 1 ? " system start code" : " system start codes") +
                          " inside the video (the first: " + Hex(codes.bFirstCode) + " at offset " +
                          std::to_string(codes.llFirstOffset) +
                          "), which no picture holds; they were kept as picture data");
    }
    // Independent of the check above: one video can earn both warnings.
    if (const std::optional<CutPicture> cut = input.LastPictureCut()) {
        ReportMessage(name.c_str(), "warning: the last picture (number " +
                                        std::to_string(cut->uPicture) +
                                        ") is cut short: it ends after macroblock " +
                                        std::to_string(cut->uMacroblocks) + " of " +
                                        std::to_string(cut->uTotal) + "; its bytes were kept");
    }
}

}  // namespace

// The order is from the start of the file inwards: bytes before the stream, then streams not
// taken, then damage. The damage count is passed beside the list of damage.
void ReportSystemStreamWarnings(const std::string& name, const SYSTEM_STREAM_INPUT& file) {
    ReportLeadingBytes(name, file.llLeadingBytes);
    ReportLeftOutStreams(name, file.scan.otherStreams, "muxed");
    ReportSystemStreamDamage(name, file.scan.damage, file.scan.nDamage);
}

// Each input is handled completely before the next, so its warnings stand together under one name.
// Nothing here stops the run; an input without skipped or cut bytes simply adds no line for them.
void ReportInputWarnings(const InputList& inputs) {
    for (const std::unique_ptr<CMuxInput>& pInput : inputs) {
        const std::string name = InputName(*pInput);
        const LONGLONG cbSkipped = pInput->SkippedBytes();
        if (cbSkipped > 0) {
            ReportMessage(name.c_str(),
                          "warning: skipped " + Bytes(cbSkipped) + " that belong to no frame");
        }
        ReportVideoWarnings(*pInput, name);
        const LONGLONG cbCut = pInput->CutBytes();
        if (cbCut > 0 && pInput->Kind() == StreamKind::Mpeg1Video) {
            // A picture has no length to be cut short by; what is left is headers or stuffing.
            ReportMessage(name.c_str(), "warning: " + Bytes(cbCut) +
                                            " after the last picture hold no picture; they were "
                                            "left out");
        } else if (cbCut > 0) {
            ReportMessage(name.c_str(), "warning: the last frame is cut short; its " +
                                            Bytes(cbCut) + " were left out");
        }
    }
}

// The loop goes on after the first empty input, so one run names all of them and the user need not
// fix them one at a time. An empty list returns true.
bool ReportEmptyInputs(const InputList& inputs) {
    bool bNoneEmpty = true;
    for (const std::unique_ptr<CMuxInput>& pInput : inputs) {
        if (pInput->Frames() != 0) continue;
        const std::string name = InputName(*pInput);
        ReportMessage(name.c_str(), pInput->Kind() == StreamKind::Mpeg1Video
                                        ? "cannot be muxed: it holds no picture"
                                        : "cannot be muxed: it holds no audio frame");
        bNoneEmpty = false;
    }
    return bNoneEmpty;
}

// Streams taken from one system stream share a path, so the id is what tells their messages apart.
// The test is on the optional being set, not on the id's value.
std::string InputName(const CMuxInput& input) {
    const std::string name = InputDisplayName(input.Path());
    if (!input.SourceStreamId()) return name;
    return name + " stream " + Hex(*input.SourceStreamId());
}

// Without --json this returns true whatever happens on standard error; only a failed JSON write
// gives false. The text goes to stderr and the JSON to stdout, so the JSON can be piped on alone.
bool PrintRunSummary(const MuxRequest& request, const InputList& inputs,
                     const std::vector<SYSTEM_STREAM_INPUT>& systemInputs,
                     const RUN_FIGURES& figures) {
    const std::vector<BYTE> ids = StreamIdsOf(inputs);
    std::vector<MUX_STREAM_SUMMARY> streams;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const CMuxInput& input = *inputs[i];
        MUX_STREAM_SUMMARY stream;
        stream.bStreamId = ids[i];
        stream.kind = input.Kind() == StreamKind::Mpeg1Video ? "video" : "audio";
        stream.format = input.Description();
        stream.nFrames = input.Frames();
        // These bytes are summed as payload when the JSON overhead is worked out, so they must
        // count what went into the output, not the size of the input file.
        stream.llBytes = input.BytesDelivered();
        stream.rtDuration = input.Duration();
        stream.input = InputDisplayName(input.Path());
        stream.bSourceStreamId = input.SourceStreamId();
        stream.rtOffset = input.TimeOffset();
        const EncoderHeaderFrame header = input.EncoderHeader();
        // A null tag means that no encoder header frame was found, and the note then stays empty.
        if (header.pszTag != nullptr) {
            stream.note = std::string("the encoder's ") + header.pszTag + " header frame (" +
                          Bytes(static_cast<LONGLONG>(header.cbFrame)) +
                          ") was skipped: it holds no audio";
        }
        streams.push_back(std::move(stream));
    }
    MUX_OUTPUT_SUMMARY output;
    output.output = OutputDisplayName(request.output);
    output.llBytes = figures.llOutputBytes;
    // This opens the output by its requested name, so the finished file must already be in place
    // there.
    output.nPacks = CountPacks(request.output);
    output.llInputBytes = figures.llInputBytes;
    output.dSeconds = figures.dSeconds;
    output.timing = request.timing == MuxTiming::Block ? "block" : "decoder";
    std::vector<MUX_LEFT_OUT_SUMMARY> leftOut;
    for (const SYSTEM_STREAM_INPUT& file : systemInputs) {
        const SystemStreamScan& scan = file.scan;
        // The values fill the record by position, so their order has to follow the fields of
        // MUX_LEFT_OUT_SUMMARY. Padding and other packets are kept apart, each as a count followed
        // by its bytes.
        leftOut.push_back({InputDisplayName(file.path), scan.padding.nPackets,
                           scan.padding.cbPayload, scan.other.nPackets, scan.other.cbPayload,
                           file.Parts(), file.SecondReads(), DEMUX_BOUNDS{}.cbHeld});
    }
    if (!request.bJson) {
        PrintMuxSummary(stderr, streams, leftOut, output);
        return true;
    }
    // By now the output itself is complete, so the message says that it was made and false
    // concerns the summary alone.
    if (PrintJson(MuxSummaryJson(streams, leftOut, output), stdout)) return true;
    ReportSummaryNotWritten(errno, output.output + " was made");
    return false;
}

// Pairs each input's path and source id with its id in the output and the ranges it delivered, so
// that a comparison can pass over bytes that were left out, such as a cut last frame.
std::vector<VERIFY_INPUT> VerifyInputs(const InputList& inputs) {
    const std::vector<BYTE> ids = StreamIdsOf(inputs);
    std::vector<VERIFY_INPUT> verify;
    for (size_t i = 0; i < inputs.size(); ++i) {
        verify.push_back(
            {inputs[i]->Path(), ids[i], inputs[i]->SourceStreamId(), inputs[i]->DeliveredRanges()});
    }
    return verify;
}
