#include "apps/tarnmux/cli/command_line.h"

#include <string_view>

#include "trace/trace_settings.h"

namespace {

using std::string_view;

bool Fail(std::string* pError, std::string message) {
    *pError = std::move(message);
    return false;
}

bool IsOption(string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

bool IsHelp(string_view arg) { return arg == "-h" || arg == "--help"; }

// --help and --version answer alone: whatever was read before them is dropped.
bool Only(TarnmuxCommand command, TarnmuxCommandLine* pLine) {
    *pLine = {};
    pLine->command = command;
    return true;
}

// Walks the arguments one at a time; options with values take the next one or "=value".
class CArgumentCursor {
public:
    explicit CArgumentCursor(std::span<const char* const> args) : m_args(args) {}

    bool AtEnd() const { return m_uNext >= m_args.size(); }
    string_view Next() { return m_args[m_uNext++]; }

    // The value of option name, either attached as "--name=value" to arg or the next argument.
    bool Value(string_view arg, string_view name, std::string* pValue, std::string* pError) {
        if (arg.size() > name.size()) {
            *pValue = arg.substr(name.size() + 1);
            return true;
        }
        if (AtEnd()) {
            return Fail(pError, "option " + std::string(name) + " needs a value");
        }
        *pValue = Next();
        return true;
    }

private:
    std::span<const char* const> m_args;
    size_t m_uNext = 0;
};

// arg is option name alone or "name=value" (long options only).
bool Matches(string_view arg, string_view name) {
    if (arg == name) return true;
    return name.starts_with("--") && arg.size() > name.size() && arg.starts_with(name) &&
           arg[name.size()] == '=';
}

// The operands of a subcommand: its file names, "--" ending the options.
bool ReadOperands(CArgumentCursor& cursor, string_view command, std::vector<std::string>* pOperands,
                  bool* pbHelp, std::string* pError) {
    bool bOptionsEnded = false;
    while (!cursor.AtEnd()) {
        const string_view arg = cursor.Next();
        if (!bOptionsEnded && arg == "--") {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && IsHelp(arg)) {
            *pbHelp = true;
            return true;
        } else if (!bOptionsEnded && IsOption(arg)) {
            return Fail(pError,
                        "unknown option '" + std::string(arg) + "' for " + std::string(command));
        } else {
            pOperands->emplace_back(arg);
        }
    }
    return true;
}

bool ParseCheck(CArgumentCursor& cursor, TarnmuxCommandLine* pLine, std::string* pError) {
    std::vector<std::string> operands;
    bool bHelp = false;
    if (!ReadOperands(cursor, "check", &operands, &bHelp, pError)) return false;
    if (bHelp) return Only(TarnmuxCommand::Help, pLine);
    if (operands.size() != 1) {
        return Fail(pError, operands.empty() ? "check needs the FILE to read"
                                             : "check reads one FILE, " +
                                                   std::to_string(operands.size()) + " given");
    }
    if (operands[0].empty()) return Fail(pError, "check was given an empty file name");
    pLine->command = TarnmuxCommand::Check;
    pLine->checkFile = operands[0];
    return true;
}

bool ParseModuleCommand(CArgumentCursor& cursor, TarnmuxCommand command, string_view name,
                        TarnmuxCommandLine* pLine, std::string* pError) {
    std::vector<std::string> operands;
    bool bHelp = false;
    if (!ReadOperands(cursor, name, &operands, &bHelp, pError)) return false;
    if (bHelp) return Only(TarnmuxCommand::Help, pLine);
    if (operands.size() > 1) {
        return Fail(pError, std::string(name) + " takes at most one MODULE, " +
                                std::to_string(operands.size()) + " given");
    }
    pLine->command = command;
    if (!operands.empty()) {
        if (operands[0].empty())
            return Fail(pError, std::string(name) + " was given an empty module name");
        pLine->module = operands[0];
    }
    return true;
}

bool ParseMuxOption(CArgumentCursor& cursor, string_view arg, TarnmuxCommandLine* pLine,
                    bool* pbHaveOutput, std::string* pError) {
    MuxRequest& mux = pLine->mux;
    std::string value;
    if (arg == "-o" || Matches(arg, "--output")) {
        if (!cursor.Value(arg, arg == "-o" ? "-o" : "--output", &value, pError)) return false;
        if (*pbHaveOutput) return Fail(pError, "the output is given more than once");
        if (value.empty()) return Fail(pError, "the output name is empty");
        mux.output = value;
        *pbHaveOutput = true;
    } else if (arg == "-q" || arg == "--quiet") {
        mux.bQuiet = true;
    } else if (arg == "--progress") {
        mux.progress = ProgressChoice::On;
    } else if (arg == "--no-progress") {
        mux.progress = ProgressChoice::Off;
    } else if (arg == "--verify") {
        mux.bVerify = true;
    } else if (Matches(arg, "--trace")) {
        if (!cursor.Value(arg, "--trace", &value, pError)) return false;
        DWORD dwFlags = 0;
        if (!ParseTraceFlags(value.c_str(), &dwFlags)) {
            return Fail(pError, "trace flags '" + value +
                                    "' are neither 0x and 1 to 8 hex digits nor a 32-bit "
                                    "decimal number");
        }
        mux.dwTraceFlags = dwFlags;
    } else if (Matches(arg, "--trace-file")) {
        if (!cursor.Value(arg, "--trace-file", &value, pError)) return false;
        if (value.empty()) return Fail(pError, "the trace file name is empty");
        mux.traceFile = value;
    } else {
        return Fail(pError, "unknown option '" + std::string(arg) + "'");
    }
    return true;
}

bool AddInput(string_view arg, MuxRequest* pMux, std::string* pError) {
    if (arg.empty()) return Fail(pError, "an input name is empty");
    if (arg == kStandardStreamName) {
        for (const std::string& input : pMux->inputs) {
            if (input == kStandardStreamName) {
                return Fail(pError, "standard input ('-') is given as an input more than once");
            }
        }
    }
    pMux->inputs.emplace_back(arg);
    return true;
}

bool ParseMux(CArgumentCursor& cursor, TarnmuxCommandLine* pLine, std::string* pError) {
    bool bHaveOutput = false;
    bool bOptionsEnded = false;
    while (!cursor.AtEnd()) {
        const string_view arg = cursor.Next();
        if (!bOptionsEnded && arg == "--") {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && IsHelp(arg)) {
            return Only(TarnmuxCommand::Help, pLine);
        } else if (!bOptionsEnded && arg == "--version") {
            return Only(TarnmuxCommand::Version, pLine);
        } else if (!bOptionsEnded && IsOption(arg)) {
            if (!ParseMuxOption(cursor, arg, pLine, &bHaveOutput, pError)) return false;
        } else if (!AddInput(arg, &pLine->mux, pError)) {
            return false;
        }
    }
    const size_t nInputs = pLine->mux.inputs.size();
    if (nInputs > kMaxMuxInputs) {
        return Fail(pError, "too many inputs: " + std::to_string(nInputs) + " given, at most " +
                                std::to_string(kMaxMuxInputs) + " can be muxed");
    }
    if (!bHaveOutput) return Fail(pError, "no output given (-o OUTPUT)");
    if (nInputs == 0) return Fail(pError, "no input given");
    if (pLine->mux.bVerify && pLine->mux.output == kStandardStreamName) {
        return Fail(pError,
                    "--verify reads the output back, which standard output ('-o -') "
                    "does not allow");
    }
    if (pLine->mux.bVerify) {
        for (const std::string& input : pLine->mux.inputs) {
            if (input == kStandardStreamName) {
                return Fail(pError,
                            "--verify reads every input again, which standard input ('-') "
                            "does not allow");
            }
        }
    }
    pLine->command = TarnmuxCommand::Mux;
    return true;
}

}  // namespace

bool ParseCommandLine(std::span<const char* const> args, TarnmuxCommandLine* pLine,
                      std::string* pError) {
    *pLine = {};
    pError->clear();
    if (args.empty()) return Fail(pError, "nothing to do: no output and no input given");
    CArgumentCursor cursor(args);
    const string_view first = args[0];
    if (first == "check" || first == "register" || first == "unregister") {
        cursor.Next();
        if (first == "check") return ParseCheck(cursor, pLine, pError);
        if (first == "register") {
            return ParseModuleCommand(cursor, TarnmuxCommand::Register, first, pLine, pError);
        }
        return ParseModuleCommand(cursor, TarnmuxCommand::Unregister, first, pLine, pError);
    }
    return ParseMux(cursor, pLine, pError);
}

bool ShowsProgress(const MuxRequest& request, bool bErrorIsTerminal) {
    // Quiet means quiet: no progress line even when one was asked for.
    if (request.bQuiet) return false;
    switch (request.progress) {
        case ProgressChoice::On:
            return true;
        case ProgressChoice::Off:
            return false;
        case ProgressChoice::Automatic:
            return bErrorIsTerminal;
    }
    return false;
}
