// tarnmux register and unregister, for the user and for the machine, through the real module:
// what they say they did, and a stale registration that must not stop muxing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/version_record.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

// Runs tarnmux's register, unregister and mux commands one after another and compares their
// messages, exit codes and the text of the registry files. The user's and the machine's registry
// are two files in the fixture's temporary directory, so a registration made by one command is
// seen by the next within a test, while no test inherits one from another. The order of the
// commands therefore matters: the later expectations rest on what the earlier commands left in
// those files.
const char kLayer2[] = "sine-48k-stereo-192k.mp2";
// Searched for in a registry's text to tell whether a registration is there, whichever module path
// it names.
const char kClsid[] = "A3ADE547-B67E-4B97-B804-32C7BEA85814";

class TarnmuxRegistration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_Dir.Path().empty()); }
    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    // This name and the next must match the files that the program uses when started through
    // RunTarnmux, since the tests read and write them directly.
    std::string UserFile() const { return Path("registry"); }
    std::string MachineFile() const { return Path("machine-registry"); }
    ProcessResult Tarnmux(const std::vector<std::string>& args) {
        return RunTarnmux(args, m_Dir.Path());
    }
    // A copy of the built module at dir/libtarnmpeg1mux.so with the version a.0.0.0.
    std::string CopyModule(const std::string& dir, WORD a) {
        const std::string path = Path(dir) + "/libtarnmpeg1mux.so";
        std::filesystem::create_directories(Path(dir));
        // Without an overwrite option this throws if the target exists, so a test can use each
        // directory name only once. Working on a copy also keeps the version change below away
        // from the built module.
        std::filesystem::copy_file(InstalledModulePath(), path);
        // MAKELONG puts its second argument in the high word: 99 gives 0x00630000, which the
        // messages show as 99.0.0.0.
        EXPECT_TRUE(tarn::win32::WriteFileVersion(path.c_str(), MAKELONG(0, a), 0)) << path;
        return path;
    }
    static std::string Text(const std::string& path) {
        // A missing file reads as empty text, so a check that the class ID is absent passes
        // whether unregistering empties the file or deletes it.
        const Bytes bytes = Exists(path) ? ReadBytes(path) : Bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    // Muxes the Layer II sample quietly: the run's messages are then only warnings.
    ProcessResult Mux() { return Tarnmux({"-q", "-o", Path("out.mpg"), SamplePath(kLayer2)}); }

    tarn::testing::ScopedTempDir m_Dir;
};

TEST_F(TarnmuxRegistration, SystemRegistrationIsTheMachinesAndLeavesTheUsersFileAlone) {
    const std::string module = InstalledModulePath();
    const ProcessResult registered = Tarnmux({"register", "--system"});
    EXPECT_EQ(0, registered.nExitCode);
    EXPECT_EQ("tarnmux: " + module + ": registered in " + MachineFile() + "\n", registered.err);
    EXPECT_TRUE(Contains(Text(MachineFile()), kClsid));
    EXPECT_FALSE(Exists(UserFile()));
    struct stat info {};
    ASSERT_EQ(0, ::stat(MachineFile().c_str(), &info));
    // The mask drops the file type but keeps the set-ID and sticky bits, so the mode must be
    // exactly 0644: readable by everyone, writable by the owner alone.
    EXPECT_EQ(0644u, info.st_mode & 07777);

    const ProcessResult run = Mux();
    EXPECT_EQ(0, run.nExitCode) << run.err;
    // With -q a run without warnings prints nothing, so the empty text shows that the machine's
    // registration caused no complaint.
    EXPECT_EQ("", run.err);

    // Without --system the machine's entry must survive; the removal below depends on that.
    const ProcessResult userSide = Tarnmux({"unregister"});
    EXPECT_EQ(0, userSide.nExitCode);
    EXPECT_EQ("tarnmux: " + module + ": the machine's registration of " + module +
                  " stays: 'tarnmux unregister --system' (as root) removes it\n",
              userSide.err);
    const ProcessResult removed = Tarnmux({"unregister", "--system", module});
    EXPECT_EQ(0, removed.nExitCode);
    EXPECT_EQ("tarnmux: " + module + ": unregistered from " + MachineFile() + "\n", removed.err);
    EXPECT_FALSE(Contains(Text(MachineFile()), kClsid));
}

TEST_F(TarnmuxRegistration, ANewerRegistrationLeftInPlaceIsNamed) {
    // Version 99 has to be above that of the built module, or the plain register below would
    // replace this entry.
    const std::string newer = CopyModule("newer", 99);
    ASSERT_EQ(0, Tarnmux({"register", newer}).nExitCode);
    // Compared again after each of the two commands that must leave the file byte for byte as it
    // was.
    const std::string registry = Text(UserFile());
    const ProcessResult older = Tarnmux({"register"});
    EXPECT_EQ(0, older.nExitCode);
    EXPECT_EQ("tarnmux: " + InstalledModulePath() + ": left the registration of " + newer +
                  " (version 99.0.0.0) in place: it is newer\n",
              older.err);
    EXPECT_EQ(registry, Text(UserFile()));

    // With no path given, the command concerns the installed module, but the entry names the newer
    // copy and so stays.
    const ProcessResult other = Tarnmux({"unregister"});
    EXPECT_EQ("tarnmux: " + InstalledModulePath() + ": left the registration of " + newer +
                  " in place: it belongs to another file\n",
              other.err);
    EXPECT_EQ(registry, Text(UserFile()));
    const ProcessResult nothing = Tarnmux({"unregister", newer});
    EXPECT_EQ("tarnmux: " + newer + ": unregistered from " + UserFile() + "\n", nothing.err);
    // Repeating the removal finds no entry, which gets a message of its own.
    const ProcessResult again = Tarnmux({"unregister", newer});
    EXPECT_EQ("tarnmux: " + newer + ": was not registered in " + UserFile() + "\n", again.err);
}

// Another process registers another file while this one unregisters: the words name the
// registry that holds it, never the machine's when the machine's holds nothing.
TEST_F(TarnmuxRegistration, AnUnregistrationNamesTheRegistryThatHoldsWhatStays) {
    const std::string racer = TARNMUX_RACING_MODULE;
    const std::string other = CopyModule("other", 2);
    ASSERT_EQ(0, Tarnmux({"register", racer}).nExitCode);
    ASSERT_TRUE(Contains(Text(UserFile()), racer));
    ProcessOptions options;
    // Set for this run only, so the registration of the racing module above happens without it.
    options.environment = {{"TARNMUX_TEST_OTHER", other}};
    const ProcessResult run = RunTarnmux({"unregister", racer}, m_Dir.Path(), options);
    EXPECT_EQ(0, run.nExitCode);
    EXPECT_EQ("tarnmux: " + racer + ": unregistered from " + UserFile() + "; " + UserFile() +
                  " now names " + other + ", registered since by another process\n",
              run.err);
    EXPECT_TRUE(Contains(Text(UserFile()), other));
    EXPECT_FALSE(Exists(MachineFile()));
}

// After the registered module is removed (apt purge, a deleted build tree), tarnmux warns once,
// muxes with its own module, keeps the loader's words out of its messages, and removes the
// registration when asked by the gone file's name.
TEST_F(TarnmuxRegistration, AStaleRegistrationIsNamedOnceAndRemovedByItsPath) {
    struct Case {
        bool bMachine;
        std::string command;
    };
    // Both passes share one directory and its registries, so the second relies on the first having
    // removed its registration. Each command text opens a quotation that the expected message
    // closes after the path.
    for (const Case& c : {Case{false, "'tarnmux unregister "}, Case{true, "'tarnmux unregister --system "}}) {
        SCOPED_TRACE(c.command);
        const std::string stale = CopyModule(c.bMachine ? "machine-gone" : "user-gone", 2);
        std::vector<std::string> args = {"register"};
        if (c.bMachine) args.push_back("--system");
        args.push_back(stale);
        ASSERT_EQ(0, Tarnmux(args).nExitCode);
        // Deleted only after registering, so the registry is left naming a path that can no longer
        // be loaded.
        ASSERT_TRUE(std::filesystem::remove(stale));

        const ProcessResult run = Mux();
        EXPECT_EQ(0, run.nExitCode) << run.err;
        EXPECT_EQ("tarnmux: " + stale +
                      ": the registered multiplexer cannot be loaded; using the one installed "
                      "with tarnmux (" + c.command + stale + "'" +
                      (c.bMachine ? " (as root)" : "") + " removes the registration)\n",
                  run.err);

        // The loader's own words are for the trace.
        const ProcessResult traced = Tarnmux({"-q", "--trace", "0x09", "--trace-file",
                                              Path("trace.txt"), "-o", Path("traced.mpg"),
                                              SamplePath(kLayer2)});
        EXPECT_EQ(0, traced.nExitCode) << traced.err;
        EXPECT_FALSE(Contains(traced.err, "LoadLibrary")) << traced.err;
        EXPECT_TRUE(Contains(Text(Path("trace.txt")), "LoadLibrary: " + stale + ": "))
            << Text(Path("trace.txt"));

        // Only the verb changes: --system, where present, and the path stay as they were at
        // registration, so the entry has to be found by the name of a file that no longer exists.
        args[0] = "unregister";
        const ProcessResult removed = Tarnmux(args);
        EXPECT_EQ(0, removed.nExitCode);
        EXPECT_EQ("tarnmux: " + stale + ": removed the registration of a file that is gone from " +
                      (c.bMachine ? MachineFile() : UserFile()) + "\n",
                  removed.err);
        EXPECT_FALSE(Contains(Text(c.bMachine ? MachineFile() : UserFile()), kClsid));
        // Silence here shows that the warning went away together with the registration.
        const ProcessResult clean = Mux();
        EXPECT_EQ(0, clean.nExitCode);
        EXPECT_EQ("", clean.err);
    }
}

TEST_F(TarnmuxRegistration, ADamagedRegistryIsReportedAndMuxingGoesOn) {
    WriteBytes(UserFile(), {'g', 'a', 'r', 'b', 'a', 'g', 'e', '\n'});
    // Sets the mode explicitly, so that it does not depend on the umask of whoever runs the tests.
    ASSERT_EQ(0, ::chmod(UserFile().c_str(), 0600));
    const ProcessResult run = Mux();
    EXPECT_EQ(0, run.nExitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, "tarn registry: " + UserFile() +
                                      ": line 1: the file does not begin with the "
                                      "\"tarn-registry 1\" header (the file is left unchanged)\n"))
        << run.err;
    EXPECT_EQ("garbage\n", Text(UserFile()));
}

}  // namespace
}  // namespace tarnmux_e2e
