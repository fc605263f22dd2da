/*
 * Turns the arguments into one command, runs it and returns its exit code. The process-wide
 * handlers are set first, so that parsing and every command run under them. Bad usage ends the
 * program before a command starts, and the path checks for mux and extract come before the calls
 * that write. Help and version texts go through PrintText, which treats a failed write as a
 * failure of the program.
 */
#include "apps/tarnmux/cli/tarnmux_main.h"

#include <cerrno>
#include <cstdio>
#include <span>
#include <string>

#include "apps/tarnmux/cli/check_command.h"
#include "apps/tarnmux/cli/command_line.h"
#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/extract_command.h"
#include "apps/tarnmux/cli/messages.h"
#include "apps/tarnmux/cli/module_command.h"
#include "apps/tarnmux/cli/mux_command.h"
#include "apps/tarnmux/cli/mux_paths.h"
#include "apps/tarnmux/cli/usage_text.h"
#include "muxing/filters/file_size_signal.h"
#include "platform/win32/diagnostics.h"
#include "platform/win32/result_codes.h"
#include "trace/trace_message.h"

namespace {

// The platform's own lines (a module that cannot be loaded) belong in the trace, not among
// tarnmux's messages.
void TracePlatformLine(const char* pszLine) { TraceMessage("\n%s", pszLine); }

// stdout is buffered, so fputs can succeed on a full disk; the flush brings that error out while
// it can still be reported.
int PrintText(const char* pszText) {
    if (std::fputs(pszText, stdout) < 0 || std::fflush(stdout) != 0) {
        ReportFailure("standard output", "cannot write the text", E_FAIL, errno);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

// argv[0] is skipped. An argc of 0 yields an empty span instead of a length of -1 turned into a
// huge size_t.
int RunTarnmux(int argc, const char* const* argv) {
    const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                            static_cast<size_t>(argc > 0 ? argc - 1 : 0));
    tarn::win32::SetDiagnosticHandler(TracePlatformLine);
    // Every output (standard output, a spooled input, the files written) meets the file-size
    // limit as a failed write that is put into words.
    tarn::tarnmux::IgnoreFileSizeSignal();
    TarnmuxCommandLine line;
    std::string error;
    if (!ParseCommandLine(args, &line, &error)) {
        ReportUsageError(error);
        return kExitUsage;
    }
    switch (line.command) {
        case TarnmuxCommand::Help:
            return PrintText(HelpText());
        case TarnmuxCommand::Version:
            return PrintText(VersionText());
        case TarnmuxCommand::Check:
            return RunCheck(line.checkFile, line.check);
        case TarnmuxCommand::Extract:
            // Checked before RunExtract, which may open the output and so empty a file that is
            // also the input.
            if (ExtractPathsConflict(line.extract)) return kExitUsage;
            return RunExtract(line.extract);
        case TarnmuxCommand::Register:
            return RunModuleRegistration(line.module, true, line.bMachineRegistry);
        case TarnmuxCommand::Unregister:
            return RunModuleRegistration(line.module, false, line.bMachineRegistry);
        case TarnmuxCommand::Mux:
            // The first check that fails has reported its reason, and || then skips the other, so
            // the user sees one message.
            if (OutputIsTerminal(line.mux) || MuxPathsConflict(line.mux)) return kExitUsage;
            return RunMux(line.mux);
    }
    // Reached only when the command matches no case above, as each case returns.
    return kExitUsage;
}
