// The messages of tarnmux about its command line, its output and registration, each once with
// its exact words and exit status (those about inputs are in tarnmux_e2e_test, those about
// interrupts in the faults tests), and the shell's habits behind them: standard input and
// output compared as files, a terminal refused, a symbolic link written through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/version_record.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

namespace fs = std::filesystem;

const char kVideo[] = "testsrc-352x288-25fps.m1v";
const char kLayer2[] = "sine-48k-stereo-192k.mp2";
// Follows errors in the command line itself; messages about files and registration come without
// it.
const char kHint[] = "Try 'tarnmux --help' for more information.\n";

// Tests run tarnmux directly through Tarnmux, or through Shell when they need redirections of
// their own. Registry, trace and output files all lie in the scratch directory, which is new for
// each test, so registrations carry over between the runs of one test but not between tests.
class TarnmuxMessages : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_Dir.Path().empty()); }

    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    // A copy of the built module at path with the version a.0.0.0.
    static void CopyModule(const std::string& path, WORD a) {
        fs::create_directories(fs::path(path).parent_path());
        // copy_file throws if the target is already there, so a test can use each path once.
        fs::copy_file(InstalledModulePath(), path);
        // MAKELONG puts its second argument in the high word: 99 gives 0x00630000, which reads as
        // 99.0, and the 0 after it supplies the last two parts.
        EXPECT_TRUE(tarn::win32::WriteFileVersion(path.c_str(), MAKELONG(0, a), 0)) << path;
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        WriteBytes(Path(name), bytes);
        return Path(name);
    }
    ProcessResult Tarnmux(const std::vector<std::string>& args, ProcessOptions options = {}) {
        // Added to whatever environment the caller has set; options is a copy, so the caller's own
        // object stays as it was.
        options.environment.emplace_back("TARN_TRACE_FILE", Path("trace.txt"));
        return RunTarnmux(args, m_Dir.Path(), std::move(options));
    }
    // tarnmux run by sh with its redirections; "$T" is tarnmux, "$D" the scratch directory.
    ProcessResult Shell(const std::string& script) {
        ProcessOptions options;
        // The paths reach the script as variables, so a script that quotes "$T" and "$D" works
        // with any characters in them.
        options.environment = {{"T", TARNMUX_PATH}, {"D", m_Dir.Path()}};
        // RunProgram is called directly here, so the registry in the scratch directory has to be
        // named explicitly.
        options.environment.emplace_back("TARN_REGISTRY", Path("registry"));
        options.environment.emplace_back("TARN_TRACE_FILE", Path("trace.txt"));
        return RunProgram({"sh", "-c", script}, options);
    }

    tarn::testing::ScopedTempDir m_Dir;
};

// Both functions are called in the loop, not when the table is built: make just before its run and
// expected just after it. Later cases can therefore rely on the files and registrations that
// earlier ones leave.
struct MessageCase {
    const char* pszWhat;
    // Makes the files and returns the arguments; fills *pOptions where the run needs more.
    std::function<std::vector<std::string>(ProcessOptions* pOptions)> make;
    int nExitCode;
    std::function<std::string()> expected;
};

TEST_F(TarnmuxMessages, EveryMessageHasItsExactWordsAndExitStatus) {
    const std::string out = Path("out.mpg");
    const std::string video = SamplePath(kVideo);
    const std::string module = InstalledModulePath();
    const std::string registry = Path("registry");
    const std::string gone = Path("gone/libtarnmpeg1mux.so");
    const std::string newer = Path("newer/libtarnmpeg1mux.so");
    const auto refused = [&](const std::string& name, const std::string& words) {
        // Captures by value because the returned function outlives this call; references to name
        // and words would dangle by the time the loop uses them.
        return [=, this] { return "tarnmux: " + Path(name) + ": " + words + "\n"; };
    };
    const std::vector<MessageCase> cases = {
        {"same file by another name",
         [&](ProcessOptions*) {
             // The two arguments differ as text but lead to one file, so comparing the strings
             // would not find the conflict. The message repeats each name as it was given.
             fs::copy_file(video, Path("v.m1v"));
             return std::vector<std::string>{"-o", Path("./v.m1v"), Path("v.m1v")};
         },
         2,
         [&] {
             return "tarnmux: " + Path("./v.m1v") + ": the output is the same file as the input '" +
                    Path("v.m1v") + "'; writing it would destroy that input\n";
         }},
        {"system stream on standard input without video or audio",
         [&](ProcessOptions* pOptions) {
             // A pack with a padding packet, then the end code.
             WriteBytes(Path("padding.mpg"),
                        {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x03,
                         0x00, 0x00, 0x01, 0xBE, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                         0x01, 0xB9});
             pOptions->stdinPath = Path("padding.mpg");
             return std::vector<std::string>{"-o", out, "-"};
         },
         2,
         [] {
             return std::string(
                 "tarnmux: standard input: cannot be muxed: an MPEG-1 system stream with no "
                 "MPEG-1 video and no MPEG audio stream\n");
         }},
        {"output directory missing",
         [&](ProcessOptions*) {
             // From here to the file size limit the output is what fails, and the exit status is
             // 1. Refused inputs and command lines exit with 2.
             return std::vector<std::string>{"-o", Path("none/out.mpg"), video};
         },
         1, refused("none/out.mpg", "cannot create the output: No such file or directory")},
        {"output is a directory",
         [&](ProcessOptions*) {
             fs::create_directory(Path("outdir"));
             return std::vector<std::string>{"-o", Path("outdir"), video};
         },
         1, refused("outdir", "cannot create the output: Is a directory")},
        {"output a link that leads back to itself",
         [&](ProcessOptions*) {
             // The relative target is resolved in the link's own directory, so the link names
             // itself and following it ends in ELOOP.
             fs::create_symlink("loop.mpg", Path("loop.mpg"));
             return std::vector<std::string>{"-o", Path("loop.mpg"), video};
         },
         1, refused("loop.mpg", "cannot create the output: Too many levels of symbolic links")},
        {"disk full",
         [&](ProcessOptions*) {
             return std::vector<std::string>{"-q", "-o", "/dev/full", video};
         },
         1,
         [] { return std::string("tarnmux: /dev/full: cannot write: No space left on device\n"); }},
        {"file too large",
         [&](ProcessOptions* pOptions) {
             // 65,536 bytes is well below the size of the video sample, so the limit is met in the
             // middle of writing. The loop then checks that no partial out.mpg stays behind.
             pOptions->llFileSizeLimit = 64 * 1024;
             return std::vector<std::string>{"-o", out, video};
         },
         1, refused("out.mpg", "cannot write: File too large")},
        {"unknown option",
         [&](ProcessOptions*) {
             return std::vector<std::string>{"--bogus", "-o", out, video};
         },
         2, [] { return std::string("tarnmux: unknown option '--bogus'\n") + kHint; }},
        {"option without an argument",
         [&](ProcessOptions*) {
             return std::vector<std::string>{"--quiet=yes", "-o", out, video};
         },
         2,
         [] {
             return std::string("tarnmux: option '--quiet' doesn't allow an argument\n") + kHint;
         }},
        {"ambiguous option", [&](ProcessOptions*) { return std::vector<std::string>{"--ver"}; }, 2,
         [] {
             return std::string(
                        "tarnmux: option '--ver' is ambiguous; possibilities: '--verify' "
                        "'--version'\n") +
                    kHint;
         }},
        {"misspelt command",
         [&](ProcessOptions*) {
             return std::vector<std::string>{"chek", out};
         },
         2,
         [] {
             return std::string(
                        "tarnmux: 'chek' is not a tarnmux command; did you mean 'check'?\n") +
                    kHint;
         }},
        // Registration, in this order: each case starts from what the one before left.
        {"registered",
         [&](ProcessOptions*) { return std::vector<std::string>{"register"}; }, 0,
         [&] { return "tarnmux: " + module + ": registered in " + registry + "\n"; }},
        {"unregistered",
         [&](ProcessOptions*) { return std::vector<std::string>{"unregister"}; }, 0,
         [&] { return "tarnmux: " + module + ": unregistered from " + registry + "\n"; }},
        {"nothing to unregister",
         [&](ProcessOptions*) { return std::vector<std::string>{"unregister"}; }, 0,
         [&] { return "tarnmux: " + module + ": was not registered in " + registry + "\n"; }},
        {"stale registration",
         [&](ProcessOptions*) {
             CopyModule(gone, 2);
             // The result of this inner run is not looked at; if the registration failed, the
             // warning expected below would be absent and this case would fail.
             Tarnmux({"register", gone});
             fs::remove(gone);
             // The muxing succeeds with the installed module, and the warning appears in spite of
             // -q. The output is not out.mpg, since the loop requires that file to be absent after
             // every case.
             return std::vector<std::string>{"-q", "-o", Path("stale.mpg"), SamplePath(kLayer2)};
         },
         0,
         [&] {
             return "tarnmux: " + gone +
                    ": the registered multiplexer cannot be loaded; using the one installed with "
                    "tarnmux ('tarnmux unregister " + gone + "' removes the registration)\n";
         }},
        {"stale registration removed",
         [&](ProcessOptions*) { return std::vector<std::string>{"unregister", gone}; }, 0,
         [&] {
             // unregister has to accept a path with no file behind it, or a stale registration
             // could not be removed in the way the warning suggests.
             return "tarnmux: " + gone + ": removed the registration of a file that is gone from " +
                    registry + "\n";
         }},
        {"newer registration left in place",
         [&](ProcessOptions*) {
             CopyModule(newer, 99);
             Tarnmux({"register", newer});
             return std::vector<std::string>{"register"};
         },
         0,
         [&] {
             return "tarnmux: " + module + ": left the registration of " + newer +
                    " (version 99.0.0.0) in place: it is newer\n";
         }},
        {"another file's registration left in place",
         [&](ProcessOptions*) { return std::vector<std::string>{"unregister"}; }, 0,
         [&] {
             // Without an argument unregister means the installed module, and the registry still
             // names the copy from the case before.
             return "tarnmux: " + module + ": left the registration of " + newer +
                    " in place: it belongs to another file\n";
         }},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // New for each case, so that standard input or a size limit set by one does not reach the
        // next.
        ProcessOptions options;
        const std::vector<std::string> args = c.make(&options);
        const ProcessResult run = Tarnmux(args, options);
        EXPECT_EQ(c.nExitCode, run.nExitCode);
        // The whole of standard error is compared, so an extra line fails as surely as a wrong
        // word.
        EXPECT_EQ(c.expected(), run.err);
        EXPECT_EQ("", run.out);
        // Holds for the successful cases too: they deal with the registry or write to another
        // name.
        EXPECT_FALSE(Exists(out));
    }
}

TEST_F(TarnmuxMessages, AnUnreadableInputIsNamedWithTheSystemsWords) {
    const std::string input = Path("locked.mp2");
    fs::copy_file(SamplePath(kLayer2), input);
    ASSERT_EQ(0, ::chmod(input.c_str(), 0));
    std::vector<std::string> argv = {TARNMUX_PATH, "-o", Path("out.mpg"), input};
    // Permissions do not stop root: the run then goes without the capabilities that override
    // them, still as root (so that it can reach a build tree under /root).
    if (::geteuid() == 0) {
        // Either capability alone would let root read the file, so both are taken out of the
        // bounding set, which limits what the program started next can gain. The "--" ends
        // setpriv's own options, so that -o goes to tarnmux.
        argv.insert(argv.begin(),
                    {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
    }
    ProcessOptions options;
    // The command may begin with setpriv, so it does not go through RunTarnmux, and the registry
    // and trace file are set here.
    options.environment = {{"TARN_REGISTRY", Path("registry")},
                           {"TARN_TRACE_FILE", Path("trace.txt")}};
    const ProcessResult run = RunProgram(argv, options);
    EXPECT_EQ(2, run.nExitCode);
    EXPECT_EQ("tarnmux: " + input + ": cannot read: Permission denied\n", run.err);
    EXPECT_FALSE(Exists(Path("out.mpg")));
}

struct ShellCase {
    const char* pszWhat;
    const char* pszScript;
    const char* pszMessage;  // after "tarnmux: "; $D stands for the scratch directory
};

// Standard input and output are files too: compared with the inputs and the output by device
// and inode before anything is written, whatever names they come by.
TEST_F(TarnmuxMessages, StandardInputAndOutputAreComparedWithEveryFile) {
    const Bytes video = ReadBytes(SamplePath(kVideo));
    // The scripts use 1<> because it opens the file for reading and writing without emptying it. A
    // plain > would have the shell truncate v.m1v before tarnmux could compare anything.
    const std::vector<ShellCase> cases = {
        {"the output read as standard input", "\"$T\" -o \"$D/v.m1v\" - < \"$D/v.m1v\"",
         "$D/v.m1v: the output is the same file as standard input; writing it would destroy "
         "that input"},
        {"standard output opened on an input", "\"$T\" -o - \"$D/v.m1v\" 1<> \"$D/v.m1v\"",
         "standard output: the output is the same file as the input '$D/v.m1v'; writing it "
         "would destroy that input"},
        {"both standard streams on one file", "\"$T\" -o - - < \"$D/v.m1v\" 1<> \"$D/v.m1v\"",
         "standard output: the output is the same file as standard input; writing it would "
         "destroy that input"},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Written again for every case, so damage done by one run is not blamed on the next.
        WriteBytes(Path("v.m1v"), video);
        const ProcessResult run = Shell(c.pszScript);
        std::string message = c.pszMessage;
        // Replaces the first "$D" until none is left: with /tmp/x as the directory, "$D/v.m1v: the
        // output" becomes "/tmp/x/v.m1v: the output". The loop ends only because the directory's
        // path does not itself contain "$D".
        for (size_t i; (i = message.find("$D")) != std::string::npos;) {
            message.replace(i, 2, m_Dir.Path());
        }
        EXPECT_EQ(2, run.nExitCode);
        EXPECT_EQ("tarnmux: " + message + "\n", run.err);
        // The refusal must come before anything is written, so the exit code and message are not
        // enough; the bytes are compared too.
        EXPECT_TRUE(ReadBytes(Path("v.m1v")) == video) << "the input was changed";
    }
    // Other files on standard input and output are no conflict.
    const ProcessResult piped = Shell("\"$T\" -q -o - - < \"$D/v.m1v\" > \"$D/piped.mpg\"");
    EXPECT_EQ(0, piped.nExitCode) << piped.err;
    EXPECT_TRUE(PayloadOf(ReadSystemStream(Path("piped.mpg")), 0xE0) == video);
}

TEST_F(TarnmuxMessages, StandardOutputOnATerminalIsRefusedWithAHint) {
    // O_NOCTTY keeps the new pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, ::grantpt(master));
    // The other side of the pair can be opened only after it has been granted and unlocked, so
    // both steps come before the run.
    ASSERT_EQ(0, ::unlockpt(master));
    ProcessOptions options;
    options.stdoutPath = ::ptsname(master);
    // The master stays open until the run is over, because the terminal side is usable only while
    // it exists.
    const ProcessResult run = Tarnmux({"-o", "-", SamplePath(kVideo)}, options);
    ::close(master);
    EXPECT_EQ(2, run.nExitCode);
    EXPECT_EQ(
        "tarnmux: standard output: is a terminal; tarnmux writes no binary stream there. "
        "Redirect it (tarnmux -o - ... > movie.mpg) or give -o FILE\n",
        run.err);
}

struct LinkCase {
    const char* pszWhat;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
    const char* pszOutput;                                   // the name given to -o
    const char* pszTarget;                                   // where the stream must land
    // Whether a file with other content already stands at the target before the run.
    bool bEarlierTarget;
};

TEST_F(TarnmuxMessages, ASymbolicLinkAtTheOutputIsWrittenThrough) {
    // The reference: the same input muxed to an ordinary file. Each run through a link must give
    // exactly these bytes.
    ASSERT_EQ(0, Tarnmux({"-q", "-o", Path("direct.mpg"), SamplePath(kLayer2)}).nExitCode);
    const Bytes direct = ReadBytes(Path("direct.mpg"));
    // Needed by the links that point into it; tarnmux does not create a missing output directory.
    fs::create_directory(Path("media"));
    const std::vector<LinkCase> cases = {
        {"a link beside its target", {{"link.mpg", "target.mpg"}}, "link.mpg", "target.mpg", true},
        {"a link into another directory",
         {{"away.mpg", "media/away-target.mpg"}},
         "away.mpg",
         "media/away-target.mpg",
         true},
        {"a chain of links",
         {{"first.mpg", "second.mpg"}, {"second.mpg", "media/end.mpg"}},
         "first.mpg",
         "media/end.mpg",
         true},
        {"a link whose target is not there yet",
         {{"new.mpg", "media/new-target.mpg"}},
         "new.mpg",
         "media/new-target.mpg",
         false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The three old bytes show that an existing target is replaced, neither kept nor added to.
        if (c.bEarlierTarget) WriteBytes(Path(c.pszTarget), {'o', 'l', 'd'});
        // The targets are stored as relative paths, which the system resolves from the link's
        // directory: first.mpg leads to second.mpg and on to media/end.mpg.
        for (const auto& [name, target] : c.links) fs::create_symlink(target, Path(name));
        const ProcessResult run = Tarnmux({"-q", "-o", Path(c.pszOutput), SamplePath(kLayer2)});
        ASSERT_EQ(0, run.nExitCode) << run.err;
        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(Path(name))) << name << " is no longer a link";
            // If the output had been renamed over the link, its bytes could be right under the
            // given name while the target kept its old ones. So the link, where it points and the
            // target are each checked.
            EXPECT_EQ(target, fs::read_symlink(Path(name)).string());
        }
        EXPECT_TRUE(ReadBytes(Path(c.pszTarget)) == direct);
    }
    // No temporary file is left beside a link or a target.
    for (const auto& entry : fs::recursive_directory_iterator(m_Dir.Path())) {
        EXPECT_EQ(std::string::npos, entry.path().string().find(".tmp")) << entry.path();
    }
}

}  // namespace
}  // namespace tarnmux_e2e
