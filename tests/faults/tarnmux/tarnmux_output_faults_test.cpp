// Every output of every command meets a file-size limit, a full file system and a missing
// temporary directory with a message in the system's words and exit status 1 (never SIGXFSZ),
// and leaves no file behind; an output that does not use the temporary directory does not
// mind it missing. A system stream that reads short the second time is not muxed short.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/tarnmux/tarnmux_child.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnmux_faults;

enum class Fault { FileSizeLimit, FullDisk, NoTmpDir };
enum class Output { CheckReport, ExtractedFiles, MuxedFile, Spool };

struct OutputFaultCase {
    const char* pszName;
    Output output;
    Fault fault;
};

const OutputFaultCase kCases[] = {
    {"check's standard output, file-size limit", Output::CheckReport, Fault::FileSizeLimit},
    {"check's standard output, full disk", Output::CheckReport, Fault::FullDisk},
    {"check's standard output, no TMPDIR", Output::CheckReport, Fault::NoTmpDir},
    {"extract's files, file-size limit", Output::ExtractedFiles, Fault::FileSizeLimit},
    {"extract's files, full disk", Output::ExtractedFiles, Fault::FullDisk},
    {"extract's files, no TMPDIR", Output::ExtractedFiles, Fault::NoTmpDir},
    {"the remuxed file, file-size limit", Output::MuxedFile, Fault::FileSizeLimit},
    {"the remuxed file, full disk", Output::MuxedFile, Fault::FullDisk},
    {"the remuxed file, no TMPDIR", Output::MuxedFile, Fault::NoTmpDir},
    {"the spool of standard input, file-size limit", Output::Spool, Fault::FileSizeLimit},
    {"the spool of standard input, full disk", Output::Spool, Fault::FullDisk},
    {"the spool of standard input, no TMPDIR", Output::Spool, Fault::NoTmpDir},
};

// A system stream of about 8.6 MB, from the samples.
std::string MakeSystemStream(const ScratchDir& dir) {
    const std::string video = Repeated(dir, kVideo, "v.m1v", 20);
    const std::string audio = Repeated(dir, kAudio, "a.mp2", 20);
    const std::string path = dir.Path() + "/in.mpg";
    const int status = WaitFor(StartTarnmux({"-q", "-o", path, video, audio}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    fs::remove(video);
    fs::remove(audio);
    return path;
}

std::vector<std::pair<std::string, std::string>> PrivateEnvironment(const ScratchDir& dir) {
    return {{"TARN_REGISTRY", dir.Path() + "/registry"},
            {"TARN_SYSTEM_REGISTRY", dir.Path() + "/system-registry"},
            {"TARN_TRACE_FILE", dir.Path() + "/trace.txt"}};
}

class TarnmuxOutputFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        m_Input = MakeSystemStream(m_Dir);
        fs::create_directory(m_Dir.Path() + "/out");
        fs::create_directory(m_Dir.Path() + "/tmp");
        fs::create_directory(m_Dir.Path() + "/small");
        m_bSmallMounted =
            ::mount("tmpfs", (m_Dir.Path() + "/small").c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    void TearDown() override {
        if (m_bSmallMounted) ::umount((m_Dir.Path() + "/small").c_str());
    }

    ScratchDir m_Dir;
    std::string m_Input;
    bool m_bSmallMounted = false;
};

TEST_F(TarnmuxOutputFaults, EveryOutputFailsInWordsAndLeavesNothing) {
    const std::string out = m_Dir.Path() + "/out";
    const std::string small = m_Dir.Path() + "/small";
    const std::string missing = m_Dir.Path() + "/no-such-directory";
    for (const OutputFaultCase& c : kCases) {
        SCOPED_TRACE(c.pszName);
        if (c.fault == Fault::FullDisk && !m_bSmallMounted) {
            ADD_FAILURE() << "no small file system can be mounted here (needs root)";
            continue;
        }
        // Where the output goes: the full file system for that fault, else out/.
        const std::string target = c.fault == Fault::FullDisk ? small : out;
        std::string tmpDir = m_Dir.Path() + "/tmp";
        if (c.fault == Fault::NoTmpDir) tmpDir = missing;
        if (c.fault == Fault::FullDisk && c.output == Output::Spool) tmpDir = small;
        ChildStreams streams;
        streams.errPath = m_Dir.Path() + "/stderr";
        streams.environment = PrivateEnvironment(m_Dir);
        streams.environment.emplace_back("TMPDIR", tmpDir);
        // The limit lies below what each output needs (the report is about 1.6 KB).
        rlim_t cbLimit = 0;
        if (c.fault == Fault::FileSizeLimit)
            cbLimit = c.output == Output::CheckReport ? 512 : 1 << 20;
        std::vector<std::string> args;
        std::string subject;
        switch (c.output) {
            case Output::CheckReport:
                args = {"check", m_Input};
                streams.outPath = c.fault == Fault::FullDisk ? "/dev/full" : out + "/report.txt";
                subject = "standard output: cannot write";
                break;
            case Output::ExtractedFiles:
                args = {"extract", "-q", "-d", target, m_Input};
                subject = target + "/in.0x";
                break;
            case Output::MuxedFile:
                // --verify reads the output while it is written: a failed write ends it too.
                args = {"-q", "--verify", "-o", target + "/out.mpg", m_Input};
                subject = target + "/out.mpg: cannot write";
                break;
            case Output::Spool:
                args = {"-q", "-o", out + "/out.mpg", "-"};
                streams.inPath = m_Input;
                subject = tmpDir + "/tsi";
                break;
        }
        const int status = WaitFor(StartTarnmux(args, cbLimit, streams));
        const std::string err = ReadAll(streams.errPath);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        if (c.fault == Fault::NoTmpDir && c.output != Output::Spool) {
            // Nothing of these goes through the temporary directory.
            EXPECT_EQ(0, WEXITSTATUS(status)) << err;
            EXPECT_EQ("", err);
            for (const std::string& name : m_Dir.Names("/out")) fs::remove_all(out + "/" + name);
            continue;
        }
        EXPECT_EQ(1, WEXITSTATUS(status)) << err;
        if (c.output == Output::Spool) {
            const std::string what =
                c.fault == Fault::NoTmpDir
                    ? "XXXXXX.tmp: cannot create the temporary copy of standard input (TMPDIR="
                    : ".tmp: cannot write the temporary copy of standard input (TMPDIR=";
            EXPECT_NE(std::string::npos, err.find(what + tmpDir + "): ")) << err;
        }
        const char* pszWords = c.fault == Fault::FileSizeLimit ? "File too large"
                               : c.fault == Fault::FullDisk    ? "No space left on device"
                                                               : "No such file or directory";
        EXPECT_EQ(0u, err.rfind("tarnmux: " + subject, 0)) << err;
        EXPECT_NE(std::string::npos, err.find(std::string(": ") + pszWords + "\n")) << err;
        std::vector<std::string> left = m_Dir.Names(c.fault == Fault::FullDisk ? "/small" : "/out");
        std::erase(left, "report.txt");
        EXPECT_EQ(std::vector<std::string>{}, left) << "left in the output's directory";
        EXPECT_EQ(std::vector<std::string>{}, m_Dir.Names("/tmp")) << "left in TMPDIR";
        fs::remove(out + "/report.txt");
    }
}

// The input reads short once three fifths of it... read in all: the scan reads it whole, the
// streams' second pass meets the early end. The run fails in words instead of writing a
// short stream.
TEST_F(TarnmuxOutputFaults, ASystemStreamThatReadsShortTheSecondTimeIsNotMuxedShort) {
    struct stat info {};
    ASSERT_EQ(0, ::stat(m_Input.c_str(), &info));
    ChildStreams streams;
    streams.errPath = m_Dir.Path() + "/stderr";
    streams.environment = PrivateEnvironment(m_Dir);
    const char* pszAsan = std::getenv("ASAN_OPTIONS");
    // The shim comes ahead of the sanitizer's runtime.
    streams.environment.emplace_back(
        "ASAN_OPTIONS",
        std::string(pszAsan != nullptr ? pszAsan : "") + ":verify_asan_link_order=0");
    streams.environment.emplace_back("LD_PRELOAD", TARN_SHORT_READ_SHIM);
    streams.environment.emplace_back("TARN_SHORT_READ_INODE", std::to_string(info.st_ino));
    streams.environment.emplace_back("TARN_SHORT_READ_AFTER",
                                     std::to_string(2 * static_cast<long long>(info.st_size)));
    const std::string output = m_Dir.Path() + "/out/out.mpg";
    const int status = WaitFor(StartTarnmux({"-q", "-o", output, m_Input}, 0, streams));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ("tarnmux: " + m_Input + " changed while it was read\n", ReadAll(streams.errPath));
    EXPECT_EQ(std::vector<std::string>{}, m_Dir.Names("/out"));
}

}  // namespace
