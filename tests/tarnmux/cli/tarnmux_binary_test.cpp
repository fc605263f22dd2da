// The built tarnmux run as a user runs it: help, version, bad usage and module registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tarnmux/cli/tarnmux_process.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TarnmuxBinary, HelpDocumentsTheWholeCommandLine) {
    const TarnmuxRun run = RunTarnmuxBinary({"--help"});
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_TRUE(run.err.empty()) << run.err;
    // The spaces around the exit codes tie them to their rows in the help text; a bare digit would
    // also match inside "at most 16" and the like.
    const char* const documented[] = {"-o OUTPUT INPUT...",
                                      "check FILE",
                                      "register [MODULE]",
                                      "unregister [MODULE]",
                                      "--output",
                                      "-q, --quiet",
                                      "--progress",
                                      "--no-progress",
                                      "--verify",
                                      "--trace FLAGS",
                                      "--trace-file PATH",
                                      "-h, --help",
                                      "--version",
                                      "at most 16",
                                      "'-'",
                                      "Exit codes:",
                                      "  0  ",
                                      "  1  ",
                                      "  2  ",
                                      "  3  ",
                                      "Examples:",
                                      "tarnmux check movie.mpg"};
    // Expectations that do not stop the loop let one run list all the missing parts.
    for (const char* pszPart : documented) {
        EXPECT_TRUE(Contains(run.out, pszPart)) << "help lacks " << pszPart;
    }
    // Asking for help after a subcommand must print the same general text, so no subcommand has a
    // help page of its own.
    EXPECT_EQ(RunTarnmuxBinary({"check", "-h"}).out, run.out);
}

// The README's command line section shows the help text as it is.
TEST(TarnmuxBinary, ReadmeShowsTheHelpText) {
    // The comparison is exact, so a change to the help text has to be copied into the README's
    // block, spaces and line ends included.
    const std::string readme = ReadText(TARN_README_PATH);
    const std::string heading = "## The `tarnmux` command line";
    const size_t iSection = readme.find(heading);
    ASSERT_NE(iSection, std::string::npos) << "README.md lacks: " << heading;
    const std::string fence = "```text\n";
    // The search starts at the heading, so text blocks in earlier sections are passed over and the
    // first one after it is taken.
    const size_t iBegin = readme.find(fence, iSection);
    ASSERT_NE(iBegin, std::string::npos);
    const size_t iText = iBegin + fence.size();
    // The block ends at the next three backquotes, which keeps the newline before them in the
    // text; the help must therefore end with a newline and contain no such fence itself.
    const size_t iEnd = readme.find("```", iText);
    ASSERT_NE(iEnd, std::string::npos);
    EXPECT_EQ(readme.substr(iText, iEnd - iText), RunTarnmuxBinary({"--help"}).out);
}

TEST(TarnmuxBinary, VersionIsTheProjectVersion) {
    const TarnmuxRun run = RunTarnmuxBinary({"--version"});
    EXPECT_EQ(run.nExitCode, 0);
    // The space after the version stops a longer one from passing: 1.2 would otherwise match 1.20.
    EXPECT_TRUE(run.out.starts_with("tarnmux " TARNMUX_VERSION " ")) << run.out;
}

TEST(TarnmuxBinary, BadUsageExitsWithTwoAndAHint) {
    const CScratchDirectory dir;
    // The input really exists, so a case that names it is refused for its arguments and not for a
    // missing file.
    const std::string input = dir.Write("in.mp2", {0xFF, 0xFD, 0x00, 0x00});
    const std::string output = dir.Path("out.mpg");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "-o", output, input},
        {input},
        {"-o", output},
        {"--trace", "ten", "-o", output, input},
        {"check"},
        {"register", "a.so", "b.so"},
        {"chek", output},
        {"--version", input},
        {"--ver", "-o", output, input},
        {"--quiet=yes", "-o", output, input},
    };
    for (const auto& args : cases) {
        const TarnmuxRun run = RunTarnmuxBinary(args);
        // The trace is set after the run because the program's own message identifies the case.
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.nExitCode, 2);
        EXPECT_TRUE(run.err.starts_with("tarnmux: "));
        EXPECT_TRUE(Contains(run.err, "Try 'tarnmux --help'"));
        EXPECT_TRUE(run.out.empty());
        // The arguments must be rejected before the output is opened, or an empty file would be
        // left behind.
        EXPECT_FALSE(FileExists(output));
    }
}

TEST(TarnmuxBinary, SeventeenInputsAreRefusedBeforeAnythingIsWritten) {
    const CScratchDirectory dir;
    std::vector<std::string> args = {"-o", dir.Path("out.mpg")};
    // All 17 inputs are written to disk, one more than the limit, so the count is the reason for
    // the refusal.
    for (int i = 0; i < 17; ++i) {
        args.push_back(dir.Write("in" + std::to_string(i) + ".mp2", {0xFF, 0xFD, 0x00, 0x00}));
    }
    const TarnmuxRun run = RunTarnmuxBinary(args);
    EXPECT_EQ(run.nExitCode, 2);
    EXPECT_TRUE(Contains(run.err, "tarnmux: too many inputs: 17 given, at most 16")) << run.err;
    EXPECT_FALSE(FileExists(dir.Path("out.mpg")));
}

TEST(TarnmuxBinary, OutputThatIsAnInputIsRefusedAndTheInputKept) {
    const CScratchDirectory dir;
    // The output below reaches this file through "./", so comparing the two names as text would
    // not reveal that they are the same.
    const std::string input = dir.Write("in.mp2", {0xFF, 0xFD, 0x90, 0x00});
    // Another name for the same file must not get past the check either.
    const TarnmuxRun run = RunTarnmuxBinary({"-o", dir.Path("./in.mp2"), input});
    EXPECT_EQ(run.nExitCode, 2);
    EXPECT_TRUE(Contains(run.err, "the output is the same file as the input")) << run.err;
    // The length is given because the last byte is zero; without it the string would end after
    // three bytes. Unchanged contents show that the output was not opened for writing over the
    // input.
    EXPECT_EQ(ReadText(input), std::string("\xFF\xFD\x90\x00", 4));
}

TEST(TarnmuxBinary, RegisterAndUnregisterCallTheModule) {
    const CScratchDirectory dir;
    const std::string mark = dir.Path("mark");
    // Set before the run, so that the child process inherits it and the module knows which file to
    // write.
    setenv("TARNMUX_TEST_MARK", mark.c_str(), 1);

    const TarnmuxRun registered = RunTarnmuxBinary({"register", TARNMUX_TEST_MODULE});
    EXPECT_EQ(registered.nExitCode, 0) << registered.err;
    EXPECT_EQ(ReadText(mark), "registered");

    // The test module answers with an access-denied code. The program ran but the operation
    // failed, so the exit code is 1, and the code is put into the system's words.
    const TarnmuxRun refused = RunTarnmuxBinary({"unregister", TARNMUX_TEST_MODULE});
    EXPECT_EQ(refused.nExitCode, 1);
    EXPECT_EQ(refused.err, "tarnmux: " TARNMUX_TEST_MODULE
                           ": unregistration failed: Permission denied\n");
    // Removed again so that later tests in this process do not pass it on to their children.
    unsetenv("TARNMUX_TEST_MARK");
}

TEST(TarnmuxBinary, ModuleThatCannotBeLoadedIsNamed) {
    const CScratchDirectory dir;
    const std::string notModule = dir.Write("not_a_module.so", {'t', 'e', 'x', 't'});
    // One path does not exist and the other holds plain text. Both end with exit code 2, unlike a
    // module that loads and then refuses, which gives 1.
    for (const std::string& module : {dir.Path("missing.so"), notModule}) {
        const TarnmuxRun run = RunTarnmuxBinary({"register", module});
        EXPECT_EQ(run.nExitCode, 2);
        EXPECT_TRUE(run.err.starts_with("tarnmux: " + module + ": cannot load the module: "))
            << run.err;
    }
}

}  // namespace
