/*
 * Turns the arguments after the program name into one filled-in request, or into a sentence saying
 * why they cannot be one. The first argument selects a COMMAND_RULE, a subcommand's or else the
 * nameless mux form's. ParseCommand lets ScanOptions sort the arguments by that rule's option
 * table, answers --help itself and passes the rest to the rule's read function. Those functions
 * check single values first and, for mux and extract, the combinations last. They write only what
 * was given, so the defaults rest on ParseCommandLine resetting *pLine beforehand.
 */
#include "apps/tarnmux/cli/command_line.h"

#include <string_view>

#include "apps/tarnmux/cli/command_names.h"
#include "apps/tarnmux/cli/option_scan.h"
#include "trace/trace_settings.h"

namespace {

using std::string_view;

// Returns false so that a caller can store the message and give up in one statement: return
// Fail(...).
bool Fail(std::string* pError, std::string message) {
    *pError = std::move(message);
    return false;
}

// Tells only whether the option occurs, so repeating a switch such as --json is harmless. Options
// with a value have to be walked one by one instead.
bool Has(const SCANNED_ARGS& scanned, OptionId id) {
    for (const SCANNED_OPTION& option : scanned.options) {
        if (option.id == id) return true;
    }
    return false;
}

constexpr OPTION_RULE kHelpOption = {"help", 'h', false, true, OptionId::Help};

// A new entry here also needs its case in ApplyMuxOption, whose default accepts an id without
// doing anything.
constexpr OPTION_RULE kMuxOptions[] = {
    {"output", 'o', true, false, OptionId::Output},
    {"quiet", 'q', false, false, OptionId::Quiet},
    {"progress", '\0', false, false, OptionId::Progress},
    {"no-progress", '\0', false, false, OptionId::NoProgress},
    {"verify", '\0', false, false, OptionId::Verify},
    {"trace", '\0', true, false, OptionId::Trace},
    {"trace-file", '\0', true, false, OptionId::TraceFile},
    {"json", '\0', false, false, OptionId::Json},
    {"timing", '\0', true, false, OptionId::Timing},
    kHelpOption,
    {"version", '\0', false, false, OptionId::Version},
};

constexpr OPTION_RULE kHelpOnly[] = {kHelpOption};

// Shared by register and unregister, which differ only in the command they set.
constexpr OPTION_RULE kModuleOptions[] = {
    {"system", '\0', false, false, OptionId::System},
    kHelpOption,
};

constexpr OPTION_RULE kCheckOptions[] = {
    {"json", '\0', false, false, OptionId::Json},
    {"strict", '\0', false, false, OptionId::Strict},
    {"plot", '\0', true, false, OptionId::Plot},
    kHelpOption,
};

// Called in the order typed, so a later option replaces an earlier one: --progress --no-progress
// ends as Off. The output is the exception; a second one is refused, with *pbHaveOutput
// remembering the first.
bool ApplyMuxOption(const SCANNED_OPTION& option, MuxRequest* pMux, bool* pbHaveOutput,
                    std::string* pError) {
    switch (option.id) {
        case OptionId::Output:
            if (*pbHaveOutput) return Fail(pError, "the output is given more than once");
            if (option.value.empty()) return Fail(pError, "the output name is empty");
            pMux->output = option.value;
            *pbHaveOutput = true;
            return true;
        case OptionId::Quiet:
            pMux->bQuiet = true;
            return true;
        case OptionId::Progress:
            pMux->progress = ProgressChoice::On;
            return true;
        case OptionId::NoProgress:
            pMux->progress = ProgressChoice::Off;
            return true;
        case OptionId::Verify:
            pMux->bVerify = true;
            return true;
        case OptionId::Trace: {
            DWORD dwFlags = 0;
            if (!ParseTraceFlags(option.value.c_str(), &dwFlags)) {
                return Fail(pError, "trace flags '" + option.value +
                                        "' are neither 0x and 1 to 8 hex digits nor a 32-bit "
                                        "decimal number");
            }
            // The optional stays empty without --trace, so flags given as 0 can be told from no
            // flags at all.
            pMux->dwTraceFlags = dwFlags;
            return true;
        }
        case OptionId::TraceFile:
            if (option.value.empty()) return Fail(pError, "the trace file name is empty");
            pMux->traceFile = option.value;
            return true;
        case OptionId::Json:
            pMux->bJson = true;
            return true;
        case OptionId::Timing:
            // Only these two exact lower-case words are taken; without the option the request
            // keeps its default, Decoder.
            if (option.value == "block") {
                pMux->timing = MuxTiming::Block;
            } else if (option.value == "decoder") {
                pMux->timing = MuxTiming::Decoder;
            } else {
                return Fail(pError, "--timing is 'decoder' or 'block', not '" + option.value + "'");
            }
            return true;
        // Help and Version are in the option table too, but ParseCommand and ReadMux return on
        // them before any option is applied.
        default:
            return true;
    }
}

bool AddInput(const std::string& arg, MuxRequest* pMux, std::string* pError) {
    if (arg.empty()) return Fail(pError, "an input name is empty");
    // Standard input is one stream that two inputs cannot both read, so "-" may occur once.
    // Ordinary names are not compared, and the same file may be listed twice.
    if (arg == kStandardStreamName) {
        for (const std::string& input : pMux->inputs) {
            if (input == kStandardStreamName) {
                return Fail(pError, "standard input ('-') is given as an input more than once");
            }
        }
    }
    pMux->inputs.push_back(arg);
    return true;
}

// What a mux request must hold once every option and input is read.
bool CheckMuxRequest(const MuxRequest& mux, bool bHaveOutput, std::string* pError) {
    const size_t nInputs = mux.inputs.size();
    // The count is tested first: 17 inputs without -o are told about the limit of 16, not about
    // the missing output.
    if (nInputs > kMaxMuxInputs) {
        return Fail(pError, "too many inputs: " + std::to_string(nInputs) + " given, at most " +
                                std::to_string(kMaxMuxInputs) + " can be muxed");
    }
    if (!bHaveOutput) return Fail(pError, "no output given (-o OUTPUT)");
    if (nInputs == 0) return Fail(pError, "no input given");
    if (mux.bVerify && mux.output == kStandardStreamName) {
        return Fail(pError,
                    "--verify reads the output back, which standard output ('-o -') "
                    "does not allow");
    }
    if (mux.bJson && mux.output == kStandardStreamName) {
        return Fail(pError, "--json prints to standard output, which '-o -' already writes");
    }
    // From here on only --verify matters; without it, "-" is a valid input.
    if (!mux.bVerify) return true;
    for (const std::string& input : mux.inputs) {
        if (input == kStandardStreamName) {
            return Fail(pError,
                        "--verify reads every input again, which standard input ('-') "
                        "does not allow");
        }
    }
    return true;
}

bool ReadMux(const SCANNED_ARGS& scanned, TarnmuxCommandLine* pLine, std::string* pError) {
    // --version wins over the other options, which are then not even looked at, but a stray
    // operand is still refused.
    if (Has(scanned, OptionId::Version)) {
        if (!scanned.operands.empty()) {
            return Fail(pError,
                        "--version takes no operand; '" + scanned.operands[0] + "' was given");
        }
        pLine->command = TarnmuxCommand::Version;
        return true;
    }
    bool bHaveOutput = false;
    for (const SCANNED_OPTION& option : scanned.options) {
        if (!ApplyMuxOption(option, &pLine->mux, &bHaveOutput, pError)) return false;
    }
    for (const std::string& operand : scanned.operands) {
        if (!AddInput(operand, &pLine->mux, pError)) return false;
    }
    // Rules that join several options and the inputs can be judged only now that all of them are
    // stored.
    if (!CheckMuxRequest(pLine->mux, bHaveOutput, pError)) return false;
    pLine->command = TarnmuxCommand::Mux;
    return true;
}

bool ReadCheck(const SCANNED_ARGS& scanned, TarnmuxCommandLine* pLine, std::string* pError) {
    const std::vector<std::string>& operands = scanned.operands;
    // Exactly one operand is needed, and this is tested before any --plot value, so a missing FILE
    // is the first thing reported.
    if (operands.size() != 1) {
        return Fail(pError, operands.empty() ? "check needs the FILE to read"
                                             : "check reads one FILE, " +
                                                   std::to_string(operands.size()) + " given");
    }
    if (operands[0].empty()) return Fail(pError, "check was given an empty file name");
    pLine->command = TarnmuxCommand::Check;
    pLine->checkFile = operands[0];
    pLine->check.bJson = Has(scanned, OptionId::Json);
    pLine->check.bStrict = Has(scanned, OptionId::Strict);
    for (const SCANNED_OPTION& option : scanned.options) {
        if (option.id != OptionId::Plot) continue;
        // A path that is already set means an earlier --plot. The test works because the next line
        // refuses an empty value, and because the path was empty when parsing began.
        if (!pLine->check.plotPath.empty()) return Fail(pError, "--plot is given more than once");
        if (option.value.empty()) return Fail(pError, "--plot was given an empty file name");
        if (option.value == "-") return Fail(pError, "--plot needs a file name, not '-'");
        pLine->check.plotPath = option.value;
    }
    return true;
}

constexpr OPTION_RULE kExtractOptions[] = {
    {"directory", 'd', true, false, OptionId::Directory},
    {"stream", '\0', true, false, OptionId::Stream},
    {"output", 'o', true, false, OptionId::Output},
    {"quiet", 'q', false, false, OptionId::Quiet},
    {"json", '\0', false, false, OptionId::Json},
    kHelpOption,
};

// A stream id as 0x and two hex digits or in decimal: one a packet can carry (0xBC to 0xFF).
bool ParseStreamId(const std::string& text, BYTE* pbId) {
    // A bare "0x" is too short to count as hex; it is then read as decimal and fails at the 'x'.
    const bool bHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = bHex ? text.substr(2) : text;
    // Three digits hold the largest decimal id, 255, and keep uValue at 0xFFF or less, so the sum
    // below cannot overflow before its range is tested.
    if (digits.empty() || digits.size() > 3) return false;
    unsigned uValue = 0;
    for (const char ch : digits) {
        // Letters count as digits only after the 0x prefix, so "E0" alone is refused.
        const int nDigit = ch >= '0' && ch <= '9'           ? ch - '0'
                           : bHex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                           : bHex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                            : -1;
        if (nDigit < 0) return false;
        uValue = uValue * (bHex ? 16 : 10) + static_cast<unsigned>(nDigit);
    }
    // "0xE0" gives 14 * 16 + 0 = 224 and "192" gives 0xC0, both in range; "0x1F" gives 31 and is
    // refused. *pbId is written only on success.
    if (uValue < 0xBC || uValue > 0xFF) return false;
    *pbId = static_cast<BYTE>(uValue);
    return true;
}

// Streams add up over repeated options, while a later directory replaces an earlier one and a
// second output is an error.
bool ApplyExtractOption(const SCANNED_OPTION& option, ExtractCommand* pExtract,
                        std::string* pError) {
    switch (option.id) {
        case OptionId::Directory:
            if (option.value.empty()) return Fail(pError, "the directory name is empty");
            pExtract->directory = option.value;
            return true;
        case OptionId::Stream: {
            BYTE bId = 0;
            if (!ParseStreamId(option.value, &bId)) {
                return Fail(pError, "stream '" + option.value +
                                        "' is not a stream id from 0xBC to 0xFF (such as 0xE0 "
                                        "or 0xC0)");
            }
            // Ids are compared as numbers, not as typed, so "0xE0" followed by "224" counts as the
            // same stream given twice.
            for (const BYTE bGiven : pExtract->streams) {
                if (bGiven == bId)
                    return Fail(pError, "stream '" + option.value + "' is given twice");
            }
            pExtract->streams.push_back(bId);
            return true;
        }
        case OptionId::Output:
            // No separate flag is needed as in the mux form: the optional itself tells whether an
            // output was given.
            if (pExtract->output) return Fail(pError, "the output is given more than once");
            if (option.value.empty()) return Fail(pError, "the output name is empty");
            pExtract->output = option.value;
            return true;
        case OptionId::Quiet:
            pExtract->bQuiet = true;
            return true;
        case OptionId::Json:
            pExtract->bJson = true;
            return true;
        default:
            return true;
    }
}

bool ReadExtract(const SCANNED_ARGS& scanned, TarnmuxCommandLine* pLine, std::string* pError) {
    ExtractCommand& extract = pLine->extract;
    for (const SCANNED_OPTION& option : scanned.options) {
        if (!ApplyExtractOption(option, &extract, pError)) return false;
    }
    const std::vector<std::string>& operands = scanned.operands;
    if (operands.size() != 1) {
        return Fail(pError, operands.empty() ? "extract needs the FILE to read"
                                             : "extract reads one FILE, " +
                                                   std::to_string(operands.size()) + " given");
    }
    if (operands[0].empty()) return Fail(pError, "extract was given an empty file name");
    extract.input = operands[0];
    // Without --stream the list is empty, which stands for every video and audio stream, so one
    // output file needs exactly one id chosen.
    if (extract.output && extract.streams.size() != 1) {
        return Fail(pError, "-o writes one stream: choose it with --stream ID");
    }
    if (extract.output && !extract.directory.empty()) {
        return Fail(pError, "-o names the file itself; -d DIR cannot be given with it");
    }
    // An optional without a value compares unequal to any string, so this is false when -o was not
    // given.
    if (extract.bJson && extract.output == std::string(kStandardStreamName)) {
        return Fail(pError, "--json prints to standard output, which '-o -' already writes");
    }
    pLine->command = TarnmuxCommand::Extract;
    return true;
}

// Does the work for both register and unregister; name serves only the error messages. Without an
// operand, module stays empty, which asks for the installed one.
bool ReadModuleCommand(const SCANNED_ARGS& scanned, TarnmuxCommand command, string_view name,
                       TarnmuxCommandLine* pLine, std::string* pError) {
    const std::vector<std::string>& operands = scanned.operands;
    if (operands.size() > 1) {
        return Fail(pError, std::string(name) + " takes at most one MODULE, " +
                                std::to_string(operands.size()) + " given");
    }
    pLine->command = command;
    pLine->bMachineRegistry = Has(scanned, OptionId::System);
    if (!operands.empty()) {
        // An empty argument is an error here, not a way of asking for the installed module.
        if (operands[0].empty())
            return Fail(pError, std::string(name) + " was given an empty module name");
        pLine->module = operands[0];
    }
    return true;
}

// This wrapper and the next exist because pfnRead has no parameter for the command or its name.
bool ReadRegister(const SCANNED_ARGS& scanned, TarnmuxCommandLine* pLine, std::string* pError) {
    return ReadModuleCommand(scanned, TarnmuxCommand::Register, "register", pLine, pError);
}

bool ReadUnregister(const SCANNED_ARGS& scanned, TarnmuxCommandLine* pLine, std::string* pError) {
    return ReadModuleCommand(scanned, TarnmuxCommand::Unregister, "unregister", pLine, pError);
}

// One subcommand: its name as typed, the options it takes and what its arguments make of the
// request. The mux form has no name; it is what a line without a subcommand asks for.
struct COMMAND_RULE {
    // Empty for the mux form; ParseCommand tests for that before adding the name to an error.
    const char* pszName;
    // A view of one of the constant tables above, which last as long as the program.
    std::span<const OPTION_RULE> options;
    // Runs only after a successful scan without --help, and must set pLine->command when it
    // returns true.
    bool (*pfnRead)(const SCANNED_ARGS& scanned, TarnmuxCommandLine* pLine, std::string* pError);
};

// Kept out of kSubcommands so that its empty name can neither match an empty first argument nor be
// offered as a spelling.
constexpr COMMAND_RULE kMuxCommand = {"", kMuxOptions, ReadMux};

constexpr COMMAND_RULE kSubcommands[] = {
    {"check", kCheckOptions, ReadCheck},
    {"extract", kExtractOptions, ReadExtract},
    {"register", kModuleOptions, ReadRegister},
    {"unregister", kModuleOptions, ReadUnregister},
};

// Matches the whole name exactly, case included; the result points into the constant table and
// needs no release.
const COMMAND_RULE* FindSubcommand(string_view name) {
    for (const COMMAND_RULE& command : kSubcommands) {
        if (name == command.pszName) return &command;
    }
    return nullptr;
}

bool ParseCommand(const COMMAND_RULE& command, std::span<const char* const> args,
                  TarnmuxCommandLine* pLine, std::string* pError) {
    SCANNED_ARGS scanned;
    if (!ScanOptions(args, command.options, &scanned, pError)) {
        // ScanOptions has already worded the error; this adds which subcommand it belongs to, as
        // in " for check".
        if (command.pszName[0] != '\0') *pError += std::string(" for ") + command.pszName;
        return false;
    }
    // Help is answered before the read function looks at operands, so "check --help" works without
    // a FILE.
    if (Has(scanned, OptionId::Help)) {
        pLine->command = TarnmuxCommand::Help;
        return true;
    }
    return command.pfnRead(scanned, pLine, pError);
}

}  // namespace

bool ParseCommandLine(std::span<const char* const> args, TarnmuxCommandLine* pLine,
                      std::string* pError) {
    *pLine = {};
    pError->clear();
    if (args.empty()) return Fail(pError, "nothing to do: no output and no input given");
    // Only the first argument can name a subcommand, and there it wins over a file of that name:
    // an input called "check" has to be written as "./check".
    if (const COMMAND_RULE* pCommand = FindSubcommand(args[0])) {
        return ParseCommand(*pCommand, args.subspan(1), pLine, pError);
    }
    std::vector<string_view> names;
    for (const COMMAND_RULE& command : kSubcommands) names.emplace_back(command.pszName);
    // Without this test a slip such as "chekc" would be taken for an input, and the user would
    // hear about a missing output instead.
    if (const std::optional<string_view> near = MisspeltCommand(args[0], names)) {
        return Fail(pError, "'" + std::string(args[0]) +
                                "' is not a tarnmux command; did you mean '" + std::string(*near) +
                                "'?");
    }
    // The mux form has no name to drop, so the first argument is passed on with the others.
    return ParseCommand(kMuxCommand, args, pLine, pError);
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
    // Reached only by a value outside the enum; each enumerator returns above.
    return false;
}
