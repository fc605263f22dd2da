/*
 * Checks the parser that turns tarnmux's arguments into a request, without running the program.
 * Small builders make the expected requests, starting from a default one and setting just what a
 * case names. One table pairs argument lists with whole requests compared for equality, so an
 * option that leaks into an unrelated field fails too; the other pairs bad arguments with a part
 * of the error text. A last table covers when progress is shown, which depends on the parsed
 * request and on whether there is a terminal.
 */
#include "apps/tarnmux/cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Failures show the request in words rather than as bytes.
void PrintTo(const TarnmuxCommandLine& line, std::ostream* os) {
    *os << "command " << static_cast<int>(line.command) << ", output '" << line.mux.output
        << "', inputs";
    // The quotes keep an empty name, or one with spaces, visible in a failure message.
    for (const std::string& input : line.mux.inputs) *os << " '" << input << "'";
    *os << ", quiet " << line.mux.bQuiet << ", progress " << static_cast<int>(line.mux.progress)
        << ", verify " << line.mux.bVerify << ", trace " << line.mux.dwTraceFlags.value_or(0)
        << " '" << line.mux.traceFile.value_or("") << "', check '" << line.checkFile
        << "', module '" << line.module.value_or("") << "'";
}

namespace {

using Args = std::vector<const char*>;

// Numbers from 1, so Names("in", 3) gives in1, in2, in3.
std::vector<std::string> Names(const char* pszPrefix, int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back(pszPrefix + std::to_string(i));
    return names;
}

// The result points into the strings of names, so names must outlive it and stay unchanged.
// Callers therefore keep the vector in a local variable and do not pass a temporary whose pointers
// are used later.
Args Pointers(const std::vector<std::string>& names) {
    Args args;
    for (const std::string& name : names) args.push_back(name.c_str());
    return args;
}

// Fields not set here keep their defaults, so comparing with this request also checks that no
// other option was switched on.
TarnmuxCommandLine Mux(std::vector<std::string> inputs, std::string output) {
    TarnmuxCommandLine line;
    line.command = TarnmuxCommand::Mux;
    line.mux.inputs = std::move(inputs);
    line.mux.output = std::move(output);
    return line;
}

TarnmuxCommandLine Command(TarnmuxCommand command) {
    TarnmuxCommandLine line;
    line.command = command;
    return line;
}

// The expected request is compared in full, not just in the field that the case is about.
struct AcceptedCase {
    const char* pszName;
    Args args;
    TarnmuxCommandLine expected;
};

// The request for the "every option" case. Progress is Off because --no-progress follows
// --progress there, and the later choice wins.
TarnmuxCommandLine WithOptions() {
    TarnmuxCommandLine line = Mux({"v.m1v", "a.mp2"}, "out.mpg");
    line.mux.bQuiet = true;
    line.mux.progress = ProgressChoice::Off;
    line.mux.bVerify = true;
    line.mux.dwTraceFlags = 0x1F;
    line.mux.traceFile = "t.txt";
    return line;
}

// Leaves the check options at their defaults; cases with --json, --strict or --plot set them on
// the result.
TarnmuxCommandLine Check(const char* pszFile) {
    TarnmuxCommandLine line = Command(TarnmuxCommand::Check);
    line.checkFile = pszFile;
    return line;
}

// An empty stream list is what the parser gives when no --stream was named, and the case for it
// stands for extracting every stream. An absent output differs from "-", which is standard output.
TarnmuxCommandLine Extract(const char* pszFile, std::vector<BYTE> streams = {},
                           const char* pszDirectory = "",
                           std::optional<std::string> output = std::nullopt) {
    TarnmuxCommandLine line = Command(TarnmuxCommand::Extract);
    line.extract.input = pszFile;
    line.extract.streams = std::move(streams);
    line.extract.directory = pszDirectory;
    line.extract.output = std::move(output);
    return line;
}

// A null pszModule leaves the module unset, as when register or unregister is given no operand;
// that is distinct from an empty name.
TarnmuxCommandLine Module(TarnmuxCommand command, const char* pszModule) {
    TarnmuxCommandLine line = Command(command);
    if (pszModule != nullptr) line.module = pszModule;
    return line;
}

TEST(CommandLine, AcceptsEveryForm) {
    // Sixteen is the largest number of inputs accepted; the refusal test uses seventeen. The
    // vector is named because the argument pointers refer to its strings.
    const std::vector<std::string> sixteen = Names("in", 16);
    Args sixteenArgs = {"-o", "out.mpg"};
    for (const char* pszName : Pointers(sixteen)) sixteenArgs.push_back(pszName);
    TarnmuxCommandLine progressOn = Mux({"a.mp2"}, "o");
    progressOn.mux.progress = ProgressChoice::On;
    TarnmuxCommandLine traceDecimal = Mux({"a.mp2"}, "o");
    // The largest value that fits 32 bits, so this is the upper edge of the accepted trace flags.
    traceDecimal.mux.dwTraceFlags = 4294967295u;
    // Shared by the two bundled forms: "-qo out.mpg" and "-qoout.mpg" must both read as -q
    // followed by -o with the value out.mpg.
    TarnmuxCommandLine quiet = Mux({"a.mp2"}, "out.mpg");
    quiet.mux.bQuiet = true;
    TarnmuxCommandLine verify = Mux({"v.m1v"}, "out.mpg");
    verify.mux.bVerify = true;
    TarnmuxCommandLine trace = Mux({"a.mp2"}, "o");
    trace.mux.dwTraceFlags = 0x1F;

    TarnmuxCommandLine checkJsonStrict = Check("m.mpg");
    // Both switches are on, one for --json and one for --strict; the plot path keeps its default.
    checkJsonStrict.check = {true, true};
    TarnmuxCommandLine checkPlot = Check("m.mpg");
    checkPlot.check.plotPath = "timing.svg";
    TarnmuxCommandLine muxJson = Mux({"a.mp2"}, "o");
    muxJson.mux.bJson = true;
    TarnmuxCommandLine decoderTiming = Mux({"a.mp2"}, "o");
    decoderTiming.mux.timing = MuxTiming::Decoder;
    TarnmuxCommandLine blockTiming = Mux({"a.mp2"}, "o");
    blockTiming.mux.timing = MuxTiming::Block;
    TarnmuxCommandLine extractQuietJson = Extract("m.mpg");
    extractQuietJson.extract.bQuiet = true;
    extractQuietJson.extract.bJson = true;
    // Close neighbours mark the limits of the rules. --verif and --vers are each long enough to be
    // unique, while --ver is refused in the other test. --trace is also the start of --trace-file,
    // but an exact name wins. chek.m1v is an input because of its dot, whereas a bare chek is
    // refused as a mistyped command. A subcommand counts only as the first argument. Stream ids
    // may be decimal, so 192 comes back as 0xC0, and they keep the order given.
    const std::vector<AcceptedCase> cases = {
        {"output first", {"-o", "out.mpg", "v.m1v", "a.mp2"}, Mux({"v.m1v", "a.mp2"}, "out.mpg")},
        {"output last", {"v.m1v", "a.mp2", "-o", "out.mpg"}, Mux({"v.m1v", "a.mp2"}, "out.mpg")},
        {"long output with =", {"--output=out.mpg", "v.m1v"}, Mux({"v.m1v"}, "out.mpg")},
        {"long output", {"--output", "out.mpg", "v.m1v"}, Mux({"v.m1v"}, "out.mpg")},
        {"standard streams", {"-o", "-", "-"}, Mux({"-"}, "-")},
        {"every option",
         {"-q", "--progress", "--no-progress", "--verify", "--trace", "0x1F", "--trace-file=t.txt",
          "-o", "out.mpg", "v.m1v", "a.mp2"},
         WithOptions()},
        {"last progress choice wins",
         {"--no-progress", "--progress", "-o", "o", "a.mp2"},
         progressOn},
        {"decimal trace flags", {"--trace=4294967295", "-o", "o", "a.mp2"}, traceDecimal},
        {"inputs after -- may begin with -",
         {"-o", "o", "--", "-q", "--verify"},
         Mux({"-q", "--verify"}, "o")},
        {"sixteen inputs", sixteenArgs, Mux(sixteen, "out.mpg")},
        {"help", {"--help"}, Command(TarnmuxCommand::Help)},
        {"short help among bad arguments",
         {"-o", "o", "-h", "--bogus"},
         Command(TarnmuxCommand::Help)},
        {"version", {"--version"}, Command(TarnmuxCommand::Version)},
        {"check", {"check", "file.mpg"}, Check("file.mpg")},
        {"check standard input", {"check", "-"}, Check("-")},
        {"check a name beginning with -", {"check", "--", "-x.mpg"}, Check("-x.mpg")},
        {"check help", {"check", "--help"}, Command(TarnmuxCommand::Help)},
        {"register the installed module", {"register"}, Module(TarnmuxCommand::Register, nullptr)},
        {"register a module",
         {"register", "lib/m.so"},
         Module(TarnmuxCommand::Register, "lib/m.so")},
        {"unregister", {"unregister"}, Module(TarnmuxCommand::Unregister, nullptr)},
        {"unregister a module", {"unregister", "m.so"}, Module(TarnmuxCommand::Unregister, "m.so")},
        {"a subcommand name later is an input", {"-o", "o", "check"}, Mux({"check"}, "o")},
        {"bundled short options", {"-qo", "out.mpg", "a.mp2"}, quiet},
        {"attached short value", {"-qoout.mpg", "a.mp2"}, quiet},
        {"attached value of -o", {"-oout.mpg", "v.m1v"}, Mux({"v.m1v"}, "out.mpg")},
        {"abbreviated long options", {"--out", "out.mpg", "--verif", "v.m1v"}, verify},
        {"abbreviation with =", {"--out=out.mpg", "v.m1v"}, Mux({"v.m1v"}, "out.mpg")},
        {"an exact name among longer ones", {"--trace", "0x1F", "-o", "o", "a.mp2"}, trace},
        {"a name like a command with a dot is an input",
         {"chek.m1v", "-o", "o"},
         Mux({"chek.m1v"}, "o")},
        {"version abbreviated", {"--vers"}, Command(TarnmuxCommand::Version)},
        {"check as JSON, strictly", {"check", "--json", "--strict", "m.mpg"}, checkJsonStrict},
        {"check with a plot", {"check", "--plot=timing.svg", "m.mpg"}, checkPlot},
        {"mux with a JSON summary", {"--json", "-o", "o", "a.mp2"}, muxJson},
        {"decoder timing", {"--timing=decoder", "-o", "o", "a.mp2"}, decoderTiming},
        {"block timing, the value apart", {"--timing", "block", "-o", "o", "a.mp2"}, blockTiming},
        {"extract every stream", {"extract", "m.mpg"}, Extract("m.mpg")},
        {"extract chosen streams in hex and decimal into a directory",
         {"extract", "--stream", "0xE0", "--stream=192", "-d", "out", "m.mpg"},
         Extract("m.mpg", {0xE0, 0xC0}, "out")},
        {"extract one stream to standard output",
         {"extract", "--stream", "0xc1", "-o", "-", "m.mpg"},
         Extract("m.mpg", {0xC1}, "", "-")},
        {"extract quietly as JSON", {"extract", "-q", "--json", "m.mpg"}, extractQuietJson},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Both are new for each case, so nothing from an earlier parse can satisfy the comparison.
        TarnmuxCommandLine line;
        std::string error;
        // A refused case ends the whole test here, since the request would have nothing useful to
        // compare; the parser's message says why.
        ASSERT_TRUE(ParseCommandLine(c.args, &line, &error)) << error;
        EXPECT_EQ(line, c.expected);
        // Success must leave the error text untouched.
        EXPECT_TRUE(error.empty());
    }
}

// Matching only a part lets a message carry further detail, such as a hint, without breaking the
// case.
struct RefusedCase {
    Args args;
    const char* pszError;  // a part of the message
};

TEST(CommandLine, RefusesBadUsageInWords) {
    const std::vector<std::string> seventeen = Names("in", 17);
    Args seventeenArgs = Pointers(seventeen);
    // Copied before -o is appended, so this list breaks two rules at once. The expected text shows
    // that the number of inputs is reported ahead of the missing output.
    Args seventeenWithoutOutput = seventeenArgs;
    seventeenArgs.push_back("-o");
    seventeenArgs.push_back("out.mpg");

    // Several rows sit just past a limit or pin down which complaint is made. 0x123456789 needs 33
    // bits and so does not fit the trace flags; 256 is one more than a byte can hold. 224 equals
    // 0xE0, so repeated streams are found by value and not by spelling. In -qx the valid q does
    // not hide the unknown x. An abbreviated --out is named in full as '--output' in the message.
    // Standard input and output are refused with --verify, which has to read both ends again.
    const std::vector<RefusedCase> cases = {
        {{}, "nothing to do"},
        {{"v.m1v"}, "no output given (-o OUTPUT)"},
        {{"-o", "out.mpg"}, "no input given"},
        {{"-o"}, "option '-o' requires an argument"},
        {{"-qo"}, "option '-o' requires an argument"},
        {{"v.m1v", "--output"}, "option '--output' requires an argument"},
        {{"v.m1v", "--out"}, "option '--output' requires an argument"},
        {{"-o", "a", "-o", "b", "v.m1v"}, "the output is given more than once"},
        {{"-o", "", "v.m1v"}, "the output name is empty"},
        {{"-o", "o", ""}, "an input name is empty"},
        {{"-o", "o", "-", "-"}, "standard input ('-') is given as an input more than once"},
        {{"--bogus", "-o", "o", "v.m1v"}, "unknown option '--bogus'"},
        {{"--timing=fast", "-o", "o", "v.m1v"}, "--timing is 'decoder' or 'block', not 'fast'"},
        {{"-o", "o", "-x", "v.m1v"}, "unknown option '-x'"},
        {{"--verify=yes", "-o", "o", "v.m1v"}, "option '--verify' doesn't allow an argument"},
        {{"--quiet=1", "-o", "o", "v.m1v"}, "option '--quiet' doesn't allow an argument"},
        {{"--ver", "-o", "o", "v.m1v"},
         "option '--ver' is ambiguous; possibilities: '--verify' '--version'"},
        {{"-o", "o", "-qx", "v.m1v"}, "unknown option '-x'"},
        {{"--verify", "-xq", "-o", "o", "v.m1v"}, "unknown option '-x'"},
        {{"--version", "extra"}, "--version takes no operand; 'extra' was given"},
        {{"chek", "movie.mpg"}, "'chek' is not a tarnmux command; did you mean 'check'?"},
        {{"regster"}, "'regster' is not a tarnmux command; did you mean 'register'?"},
        {{"unregsiter", "m.so"},
         "'unregsiter' is not a tarnmux command; did you mean 'unregister'?"},
        {{"--trace", "0xZZ", "-o", "o", "v.m1v"}, "trace flags '0xZZ' are neither"},
        {{"--trace=0x123456789", "-o", "o", "v.m1v"}, "trace flags '0x123456789'"},
        {{"--trace"}, "option '--trace' requires an argument"},
        {{"--verify", "-o", "-", "v.m1v"}, "--verify reads the output back"},
        {{"--verify", "-o", "o", "v.m1v", "-"}, "--verify reads every input again"},
        {{"--trace-file=", "-o", "o", "v.m1v"}, "the trace file name is empty"},
        {seventeenArgs, "too many inputs: 17 given, at most 16 can be muxed"},
        {seventeenWithoutOutput, "too many inputs: 17 given"},
        {{"check"}, "check needs the FILE to read"},
        {{"check", "a.mpg", "b.mpg"}, "check reads one FILE, 2 given"},
        {{"check", "-q", "a.mpg"}, "unknown option '-q' for check"},
        {{"--json", "-o", "-", "v.m1v"}, "--json prints to standard output"},
        {{"check", ""}, "check was given an empty file name"},
        {{"check", "--plot", "a.svg", "--plot", "b.svg", "m.mpg"},
         "--plot is given more than once"},
        {{"check", "--plot", "-", "m.mpg"}, "--plot needs a file name, not '-'"},
        {{"check", "--plot=", "m.mpg"}, "--plot was given an empty file name"},
        {{"check", "m.mpg", "--plot"}, "option '--plot' requires an argument for check"},
        {{"register", "a.so", "b.so"}, "register takes at most one MODULE, 2 given"},
        {{"unregister", "--force"}, "unknown option '--force' for unregister"},
        {{"extract"}, "extract needs the FILE to read"},
        {{"extract", "a.mpg", "b.mpg"}, "extract reads one FILE, 2 given"},
        {{"extract", "--stream", "0xE0G", "a.mpg"}, "stream '0xE0G' is not a stream id"},
        {{"extract", "--stream", "0xBB", "a.mpg"}, "stream '0xBB' is not a stream id"},
        {{"extract", "--stream", "256", "a.mpg"}, "stream '256' is not a stream id"},
        {{"extract", "--stream", "0xE0", "--stream", "224", "a.mpg"},
         "stream '224' is given twice"},
        {{"extract", "-o", "-", "a.mpg"}, "-o writes one stream: choose it with --stream ID"},
        {{"extract", "--stream", "0xE0", "--stream", "0xC0", "-o", "x", "a.mpg"},
         "-o writes one stream"},
        {{"extract", "--stream", "0xE0", "-o", "x", "-d", "d", "a.mpg"}, "-d DIR cannot be given"},
        {{"extract", "--json", "--stream", "0xE0", "-o", "-", "a.mpg"},
         "--json prints to standard output"},
    };
    for (const RefusedCase& c : cases) {
        // The expected text names the case in failures, as these rows have no name of their own.
        SCOPED_TRACE(c.pszError);
        TarnmuxCommandLine line;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, &line, &error));
        // On failure the whole message is shown, so a changed wording can be told from a different
        // complaint.
        EXPECT_NE(error.find(c.pszError), std::string::npos) << error;
    }
}

// The terminal is passed in as a flag, so the outcome does not depend on where the tests run.
TEST(CommandLine, ProgressFollowsTheTerminalUnlessChosenAndNeverShowsWhenQuiet) {
    struct Case {
        ProgressChoice choice;
        bool bQuiet;
        bool bTerminal;
        bool bShown;
    };
    // Only Automatic looks at the terminal: On shows progress without one and Off hides it with
    // one. Quiet overrides both Automatic and On, as the third and fifth rows show.
    const Case cases[] = {
        {ProgressChoice::Automatic, false, true, true},
        {ProgressChoice::Automatic, false, false, false},
        {ProgressChoice::Automatic, true, true, false},
        {ProgressChoice::On, false, false, true},
        {ProgressChoice::On, true, true, false},
        {ProgressChoice::Off, false, true, false},
    };
    for (const Case& c : cases) {
        // The other fields stay at their defaults; just the progress choice and quiet are set for
        // the decision.
        MuxRequest request;
        request.progress = c.choice;
        request.bQuiet = c.bQuiet;
        EXPECT_EQ(ShowsProgress(request, c.bTerminal), c.bShown)
            << static_cast<int>(c.choice) << " quiet " << c.bQuiet << " terminal " << c.bTerminal;
    }
}

}  // namespace
