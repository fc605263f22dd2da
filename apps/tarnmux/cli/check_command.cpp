/*
 * Runs the check of one system stream file and turns what it finds into output and an exit status.
 * RunCheck reads the file once, with the timing model as the sink that receives packs and packets
 * while the report is filled; the finished model then yields notes, which go with the report into
 * text or JSON and, when asked for, into an SVG plot. Input that cannot be read ends with
 * kExitUsage, while violations, failed output and, in strict mode, timing notes end with
 * kExitFailure.
 */
#include "apps/tarnmux/cli/check_command.h"

#include <cerrno>
#include <cstdio>

#include "systemstream/system_stream_file.h"
#include "apps/tarnmux/cli/check_json.h"
#include "apps/tarnmux/cli/check_plot.h"
#include "apps/tarnmux/cli/check_report.h"
#include "apps/tarnmux/cli/check_verdict.h"
#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/json_output.h"
#include "apps/tarnmux/cli/messages.h"
#include "apps/tarnmux/cli/mux_paths.h"
#include "muxing/filters/output_file.h"
#include "systemstream/model/timing_model.h"
#include "platform/win32/last_error.h"

namespace {

// Enough violations to locate the damage without flooding the terminal; all are counted.
constexpr size_t kShownViolations = 20;

bool PrintReport(const std::string& name, const SYSTEM_STREAM_REPORT& report,
                 const tarn::tarnmux::CTimingModel& timing,
                 const tarn::tarnmux::TIMING_NOTES& notes, const CheckOptions& options) {
    const std::vector<std::string> formats = StreamFormats(report, timing);
    if (options.bJson) {
        return PrintJson(CheckReportJson(name, report, formats, notes), stdout);
    }
    PrintSystemStreamReport(name.c_str(), report, formats, notes, stdout);
    // Printed text may still sit in the buffer, so a full disk can show only at the flush; ferror
    // catches a write that failed earlier.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Writes the SVG under a temporary name beside the plot's and renames it into place.
bool WritePlot(const std::string& plotPath, const std::string& name,
               const SYSTEM_STREAM_REPORT& report, const tarn::tarnmux::TIMING_NOTES& notes,
               const tarn::tarnmux::CTimingModel& timing) {
    std::string svg;
    try {
        // The whole drawing is built in memory before the output file is opened, so running out of
        // memory here leaves the disk untouched.
        svg = TimingPlotSvg(
            {name, JudgeCheck(report, notes).text, timing.PackPlot(), timing.StreamPlots()});
    } catch (const std::bad_alloc&) {
        ReportFailure(plotPath.c_str(), "cannot draw the plot", E_OUTOFMEMORY);
        return false;
    }
    tarn::tarnmux::COutputFile file;
    HRESULT hr = file.Open(plotPath.c_str());
    if (SUCCEEDED(hr)) {
        hr = file.WriteAt(0, reinterpret_cast<const BYTE*>(svg.data()), svg.size());
    }
    // Reached only after a complete write, so a failed one does not replace an existing plot.
    if (SUCCEEDED(hr)) hr = file.Commit();
    if (FAILED(hr)) {
        ReportFailure(plotPath.c_str(), "cannot write", hr, file.LastErrno());
        return false;
    }
    return true;
}

}  // namespace

int RunCheck(const std::string& path, const CheckOptions& checkOptions) {
    const std::string name = InputDisplayName(path);
    // Read front to back with nothing recorded: a stream of any length costs the window.
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bRecordPacks = false;
    options.bRecordPackets = false;
    options.bCollectPayload = false;
    options.cbStreamStart = kCheckStreamStartBytes;
    options.nMaxViolations = kShownViolations;
    SYSTEM_STREAM_REPORT report;
    tarn::tarnmux::CTimingModel timing;
    if (!checkOptions.plotPath.empty()) {
        // The plot stands in as the output and the stream as the input, so the muxer's path check
        // applies here; it runs before the read, and a conflict costs no work.
        MuxRequest paths;
        paths.output = checkOptions.plotPath;
        paths.inputs = {path};
        if (MuxPathsConflict(paths)) return kExitUsage;
        try {
            // Must come before the read, during which the model gets its data.
            timing.RecordPlot();
        } catch (const std::bad_alloc&) {
            ReportFailure(checkOptions.plotPath.c_str(), "cannot draw the plot", E_OUTOFMEMORY);
            return kExitFailure;
        }
    }
    HRESULT hr = ReadSystemStreamFile(path.c_str(), options, &report, &timing);
    if (hr == HRESULT_FROM_WIN32(ERROR_DIRECTORY)) {
        // The read returns only an HRESULT, so the matching errno is supplied by hand.
        ReportFailure(name.c_str(), "cannot read", hr, EISDIR);
        return kExitUsage;
    }
    if (SUCCEEDED(hr) && report.bMpeg2Program) {
        // In the words muxing and extract use for one.
        ReportMessage(name.c_str(),
                      "cannot be checked: an MPEG-2 program stream: only MPEG-1 system streams "
                      "can be read");
        return kExitUsage;
    }
    tarn::tarnmux::TIMING_NOTES notes;
    if (SUCCEEDED(hr)) hr = timing.Finish(&notes);
    if (FAILED(hr)) {
        ReportFailure(name.c_str(), "cannot read", hr);
        return kExitUsage;
    }
    if (!PrintReport(name, report, timing, notes, checkOptions)) {
        // Saved at once, because the calls that follow may change errno.
        const int err = errno;
        ReportFailure("standard output", "cannot write",
                      HRESULT_FROM_WIN32(
                          tarn::win32::Win32ErrorFromErrno(err, tarn::win32::IoDirection::Write)),
                      err);
        return kExitFailure;
    }
    if (!checkOptions.plotPath.empty() &&
        !WritePlot(checkOptions.plotPath, name, report, notes, timing)) {
        return kExitFailure;
    }
    if (!report.IsValid()) return kExitFailure;
    // Notes alone fail the check only in strict mode; violations have already failed it above,
    // after the report and plot were written.
    return checkOptions.bStrict && notes.nNotes != 0 ? kExitFailure : kExitSuccess;
}
