#include "apps/tarnmux/cli/mux_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/interrupt_signals.h"
#include "apps/tarnmux/cli/messages.h"
#include "apps/tarnmux/cli/module_command.h"
#include "apps/tarnmux/cli/mux_report.h"
#include "muxing/filters/elementary_source.h"
#include "muxing/filters/file_writer.h"
#include "muxing/graph/mux_input.h"
#include "apps/tarnmux/mux/mux_run.h"
#include "apps/tarnmux/mux/output_verifier.h"
#include "apps/tarnmux/mux/progress_line.h"
#include "apps/tarnmux/mux/system_stream_input.h"
#include "apps/tarnmux/mux/trace_environment.h"
#include "server/mpeg1mux_timing.h"
#include "trace/trace_message.h"
#include "trace/trace_settings.h"

using namespace tarn::tarnmux;

namespace {

// How often the run is looked at: the progress line's pace.
constexpr LONG kPollMilliseconds = 1000 / CProgressLine::kMaxUpdatesPerSecond;

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so elapsed times cannot turn
// negative.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A system stream read twice (a scan, then its streams) that the second read found otherwise.
void ReportInputChanged(const std::string& path) {
    ReportMessage(nullptr, InputDisplayName(path) + " changed while it was read");
}

// The copy of a pipe or of standard input that could not be made: the temporary file and the
// directory it was to go in are named, since the input itself is fine.
void ReportSpoolFailure(const std::string& path, const SPOOL_FAILURE& failure) {
    const char* pszTmpDir = std::getenv("TMPDIR");
    const std::string where = pszTmpDir != nullptr && pszTmpDir[0] != '\0'
                                  ? std::string("TMPDIR=") + pszTmpDir
                                  : std::string("TMPDIR is not set");
    const std::string what = std::string(failure.bCreate ? "cannot create" : "cannot write") +
                             " the temporary copy of " + InputDisplayName(path) + " (" + where +
                             ")";
    ReportFailure(failure.file.c_str(), what.c_str(), E_FAIL, failure.nErrno);
}

// Opens every input (each stream of a system stream as an input of its own) and reports each
// one that cannot be muxed. The exit status of the first failure (an input that cannot be
// muxed, or one that could not be read or copied), or of too many streams; kExitSuccess when
// every input opened.
int OpenInputs(const MuxRequest& request, std::vector<std::unique_ptr<CMuxInput>>* pInputs,
               std::vector<SYSTEM_STREAM_INPUT>* pSystemInputs) {
    int nExit = kExitSuccess;
    const auto fail = [&nExit](int nStatus) {
        if (nExit == kExitSuccess) nExit = nStatus;
    };
    for (const std::string& path : request.inputs) {
        const std::string name = InputDisplayName(path);
        std::unique_ptr<CMuxInput> pInput;
        std::unique_ptr<CInputByteSource> pSystemStream;
        std::string reason;
        int nErrno = 0;
        HRESULT hr = CMuxInput::Open(path, &pInput, &reason, &nErrno, &pSystemStream);
        if (hr == S_FALSE) {
            SYSTEM_STREAM_INPUT file;
            hr = OpenSystemStreamInputs(path, std::move(pSystemStream), pInputs, &file, &reason);
            if (SUCCEEDED(hr)) {
                ReportSystemStreamWarnings(name, file);
                pSystemInputs->push_back(std::move(file));
                continue;
            }
            if (file.pSpool != nullptr && file.pSpool->Failure()) {
                ReportSpoolFailure(path, *file.pSpool->Failure());
                fail(kExitFailure);
                continue;
            }
        }
        if (hr == kInputChangedResult) {
            ReportInputChanged(path);
            fail(kExitFailure);
            continue;
        }
        if (FAILED(hr)) {
            if (reason.empty()) {
                ReportFailure(name.c_str(), "cannot read", hr, nErrno);
            } else {
                ReportMessage(name.c_str(), "cannot be muxed: " + reason);
            }
            fail(kExitUsage);
            continue;
        }
        pInputs->push_back(std::move(pInput));
    }
    if (nExit == kExitSuccess && pInputs->size() > kMaxMuxInputs) {
        ReportMessage(nullptr, "too many streams: the inputs hold " +
                                   std::to_string(pInputs->size()) + ", at most " +
                                   std::to_string(kMaxMuxInputs) + " can be muxed");
        return kExitUsage;
    }
    return nExit;
}

// One mux command: its inputs, and the run over them. The run goes first, its sources with it,
// while the system streams' copies that the sources read stay until then.
class CMuxCommand {
public:
    explicit CMuxCommand(const MuxRequest& request) : m_Request(request) {}

    int Execute();

private:
    int Build();
    int ReportBuildFailure(const MUX_BUILD_FAILURE& failure) const;
    int Stream(MUX_RUN_END* pEnd);
    int ReportRunFailure(const MUX_RUN_END& end);
    void ReportInterrupted(int signal) const;
    int Finish(const MUX_RUN_END& end);
    // --verify: the check follows the writer through the run when the output can be read
    // while it is written, and reads it afterwards otherwise.
    void StartFollowing();
    int Verify();

    const MuxRequest& m_Request;
    std::vector<std::unique_ptr<CMuxInput>> m_Inputs;
    std::vector<SYSTEM_STREAM_INPUT> m_SystemInputs;
    CMuxRun m_Run;
    double m_dSeconds = 0;
    // Goes first: it reads the writer's progress until it is told the output's length.
    std::unique_ptr<COutputFollower> m_pFollower;
    HRESULT m_hrFollowStart = S_OK;
    std::string m_FollowStartFinding;
};

int CMuxCommand::Execute() {
    int nExit = OpenInputs(m_Request, &m_Inputs, &m_SystemInputs);
    if (nExit != kExitSuccess) return nExit;
    // The check reads back the bytes each source took from its file.
    if (m_Request.bVerify) {
        for (const std::unique_ptr<CMuxInput>& pInput : m_Inputs) pInput->RecordDeliveredRanges();
    }
    nExit = Build();
    if (nExit != kExitSuccess) return nExit;
    if (m_Request.bVerify) StartFollowing();
    MUX_RUN_END end;
    nExit = Stream(&end);
    if (nExit != kExitSuccess) return nExit;
    return Finish(end);
}

int CMuxCommand::Build() {
    MUX_BUILD_FAILURE failure;
    std::string warning;
    m_Run.SetTiming(m_Request.timing == MuxTiming::Decoder ? TARN_MPEG1MUX_TIMING_DECODER
                                                           : TARN_MPEG1MUX_TIMING_BLOCK);
    const HRESULT hr =
        m_Run.Build(m_Inputs, InstalledModulePath(), m_Request.output, &failure, &warning);
    if (!warning.empty()) ReportMessage(nullptr, warning);
    return FAILED(hr) ? ReportBuildFailure(failure) : kExitSuccess;
}

int CMuxCommand::ReportBuildFailure(const MUX_BUILD_FAILURE& failure) const {
    const std::string output = OutputDisplayName(m_Request.output);
    const HRESULT hr = failure.hr;
    switch (failure.step) {
        case MuxBuildStep::kGraphMemory:
            ReportFailure(output.c_str(), "cannot mux", hr);
            break;
        case MuxBuildStep::kGraph:
            ReportFailure(output.c_str(), "cannot create the filter graph", hr);
            break;
        case MuxBuildStep::kMultiplexer:
            ReportFailure(output.c_str(), failure.reason.c_str(), hr);
            break;
        case MuxBuildStep::kMultiplexerTiming:
            ReportFailure(output.c_str(), "the multiplexer's module does not offer decoder timing",
                          hr);
            break;
        case MuxBuildStep::kMultiplexerSetUp:
            ReportFailure(output.c_str(), "cannot set up the multiplexer", hr);
            break;
        case MuxBuildStep::kSource:
            ReportFailure(InputName(*m_Inputs[failure.iInput]).c_str(), "cannot set up its source",
                          hr);
            break;
        case MuxBuildStep::kStreamRefused:
            ReportFailure(InputName(*m_Inputs[failure.iInput]).c_str(),
                          "cannot be muxed: the multiplexer refused the stream", hr);
            return kExitUsage;
        case MuxBuildStep::kWriterConnection:
            ReportFailure(output.c_str(), "cannot connect the file writer", hr);
            break;
        case MuxBuildStep::kOutputCreation:
            ReportFailure(output.c_str(), "cannot create the output", hr, failure.nErrno);
            break;
    }
    return kExitFailure;
}

int CMuxCommand::Stream(MUX_RUN_END* pEnd) {
    const std::string output = OutputDisplayName(m_Request.output);
    const Clock::time_point start = Clock::now();
    CProgressLine progress(stderr, ShowsProgress(m_Request, isatty(STDERR_FILENO) != 0));
    const CInterruptSignals interrupts;
    HRESULT hr = m_Run.Graph().Run();
    if (FAILED(hr)) {
        ReportFailure(output.c_str(), "cannot start muxing", hr);
        return kExitFailure;
    }
    while (!pEnd->bEnded) {
        hr = m_Run.Graph().WaitForEnd(kPollMilliseconds, pEnd);
        if (FAILED(hr)) {
            m_Run.Graph().Stop();
            ReportFailure(output.c_str(), "cannot follow the run", hr);
            return kExitFailure;
        }
        if (const int signal = CInterruptSignals::Received(); signal != 0) {
            m_Run.Graph().Stop();
            progress.Clear();
            ReportInterrupted(signal);
            return kExitSignalBase + signal;
        }
        progress.Update(m_Run.Progress(SecondsSince(start)));
    }
    m_Run.Graph().Stop();
    progress.Clear();
    m_dSeconds = SecondsSince(start);
    return kExitSuccess;
}

// Says what became of the output: a file is not made and an earlier one stays; a stream has
// had bytes go out that end without an end code.
void CMuxCommand::ReportInterrupted(int signal) const {
    const std::string output = OutputDisplayName(m_Request.output);
    std::string text = std::string("stopped by ") + SignalName(signal) + ": ";
    const ISystemStreamOutput& file = m_Run.Writer().File();
    if (file.IsStreamed()) {
        const LONGLONG cb = file.Size();
        text += std::to_string(cb) + (cb == 1 ? " byte" : " bytes") +
                " went out; the stream ends there, without an end code";
    } else if (struct stat info{}; stat(m_Request.output.c_str(), &info) == 0) {
        text += "the output was not made; the earlier file is left as it was";
    } else {
        text += "the output was not made";
    }
    ReportMessage(output.c_str(), text);
}

int CMuxCommand::ReportRunFailure(const MUX_RUN_END& end) {
    const std::string output = OutputDisplayName(m_Request.output);
    // The most telling cause first: the writer's, then an input's, then what the run said.
    const CFileWriterFilter& writer = m_Run.Writer();
    const HRESULT hrWrite = writer.WriteResult();
    if (FAILED(hrWrite)) {
        ReportFailure(output.c_str(), "cannot write", hrWrite, writer.File().LastErrno());
        return kExitFailure;
    }
    const std::vector<TComRef<CElementarySourceFilter>>& sources = m_Run.Sources();
    for (size_t i = 0; i < sources.size(); ++i) {
        const HRESULT hrStream = sources[i]->StreamResult();
        if (SUCCEEDED(hrStream)) continue;
        if (hrStream == kInputChangedResult) {
            ReportInputChanged(m_Inputs[i]->Path());
            return kExitFailure;
        }
        const std::string name = InputName(*m_Inputs[i]);
        const char* pszReason = sources[i]->Stream()->Error().Text();
        if (pszReason[0] != '\0') {
            // The parser's words are whole, the system's words of a failed read included.
            ReportMessage(name.c_str(), pszReason);
        } else {
            ReportFailure(name.c_str(), "cannot read", hrStream);
        }
        // The parser refused the content: an input that cannot be muxed, found out late.
        const bool bRefusedContent =
            hrStream == VFW_E_UNSUPPORTED_STREAM || hrStream == VFW_E_INVALID_FILE_FORMAT;
        return bRefusedContent ? kExitUsage : kExitFailure;
    }
    ReportFailure(output.c_str(), "muxing failed", FAILED(end.hr) ? end.hr : E_FAIL);
    return kExitFailure;
}

int CMuxCommand::Finish(const MUX_RUN_END& end) {
    ReportInputWarnings(m_Inputs);
    if (!end.bComplete || FAILED(end.hr)) return ReportRunFailure(end);
    // The file is left uncommitted: a stream without one of its inputs is not what was asked.
    if (!ReportEmptyInputs(m_Inputs)) return kExitUsage;
    const std::string output = OutputDisplayName(m_Request.output);
    const HRESULT hr = m_Run.Writer().Commit();
    if (FAILED(hr)) {
        ReportFailure(output.c_str(), "cannot write", hr, m_Run.Writer().File().LastErrno());
        return kExitFailure;
    }
    // Asked for, the JSON summary comes also when the run is quiet.
    bool bSummaryWritten = true;
    if (!m_Request.bQuiet || m_Request.bJson) {
        RUN_FIGURES figures;
        figures.llOutputBytes = m_Run.Writer().File().Size();
        figures.llInputBytes = m_Run.Progress(m_dSeconds).llBytesRead;
        figures.dSeconds = m_dSeconds;
        bSummaryWritten = PrintRunSummary(m_Request, m_Inputs, m_SystemInputs, figures);
    }
    // The check that follows the writer is told the output's length while the writer is
    // there to ask; the finished run's parsers and buffers go before the check's last stretch.
    if (m_pFollower != nullptr) m_pFollower->WriterDone(m_Run.Writer().File().Size());
    if (m_Request.bVerify) m_Run.Close();
    const int nExit = m_Request.bVerify ? Verify() : kExitSuccess;
    return nExit == kExitSuccess && !bSummaryWritten ? kExitSummaryNotWritten : nExit;
}

void CMuxCommand::StartFollowing() {
    const int fd = m_Run.Writer().ReadableOutput();
    if (fd < 0) return;
    m_pFollower.reset(new (std::nothrow) COutputFollower());
    if (m_pFollower == nullptr) return;
    const CFileWriterFilter* pWriter = &m_Run.Writer();
    m_hrFollowStart = m_pFollower->Start(
        fd, VerifyInputs(m_Inputs), [pWriter] { return pWriter->BytesWritten(); },
        &m_FollowStartFinding);
}

int CMuxCommand::Verify() {
    const std::string output = OutputDisplayName(m_Request.output);
    std::string finding;
    HRESULT hr = S_OK;
    if (FAILED(m_hrFollowStart)) {
        hr = m_hrFollowStart;
        finding = m_FollowStartFinding;
    } else if (m_pFollower != nullptr) {
        hr = m_pFollower->Finish(&finding);
    } else {
        hr = VerifyOutput(m_Request.output, VerifyInputs(m_Inputs), &finding);
    }
    if (FAILED(hr)) {
        ReportFailure(output.c_str(), ("verification failed: " + finding).c_str(), hr);
        return kExitFailure;
    }
    if (hr != S_OK) {
        ReportMessage(output.c_str(), "verification failed: " + finding);
        return kExitFailure;
    }
    if (!m_Request.bQuiet) {
        ReportMessage(output.c_str(), "verified: every stream's payload equals its input");
    }
    return kExitSuccess;
}

// tarnmux's own trace, where the platform's lines go, follows --trace and --trace-file as the
// module's does; nothing traces yet, so the path can be rewritten in place.
void FollowTraceSettings(const MuxRequest& request) {
    // Each setting is touched only when it was given; otherwise the current value stays.
    if (request.dwTraceFlags) g_dwTraceFlags.store(*request.dwTraceFlags);
    if (request.traceFile) {
        BuildTraceFilePath(request.traceFile->c_str(), nullptr, nullptr, g_szTraceFile, MAX_PATH);
    }
}

}  // namespace

int RunMux(const MuxRequest& request) {
    // Done ahead of Execute, so the environment is already in place when the build step is given
    // the module's path.
    if (!ApplyTraceSettings(request.dwTraceFlags, request.traceFile)) {
        ReportMessage(nullptr, "cannot put the trace settings into the environment");
        return kExitFailure;
    }
    FollowTraceSettings(request);
    CMuxCommand command(request);
    return command.Execute();
}
