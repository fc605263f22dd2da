// --json for scripts: `check --json`, the muxing summary and `extract --json` print one JSON
// object each on standard output, which says what the files themselves hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/check_schema.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

using json = nlohmann::json;

// The order matters: index 0 must be the video, and the tests below match index i with stream i of
// a summary, in the order 0xE0, 0xC0, 0xC1. Moving or adding a sample changes those expectations
// too.
const char* const kSamples[] = {"testsrc-352x288-25fps.m1v", "sine-48k-stereo-192k.mp2",
                                "sine-44k1-stereo-128k.mp3"};

// gtest builds a new fixture for each test, so every test has its own scratch directory and must
// mux its own movie.mpg before it reads one.
class TarnmuxJson : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_Dir.Path().empty()); }
    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    ProcessResult Tarnmux(const std::vector<std::string>& args) {
        return RunTarnmux(args, m_Dir.Path());
    }
    // Muxes the samples into movie.mpg with the JSON summary; its parsed summary.
    json MuxSamples(const char* pszTiming = "decoder") {
        std::vector<std::string> args = {"--json", std::string("--timing=") + pszTiming, "-o",
                                         Path("movie.mpg")};
        for (const char* pszSample : kSamples) args.push_back(SamplePath(pszSample));
        const ProcessResult run = Tarnmux(args);
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form. After a failed run with nothing on standard output, the parse below throws, and
        // gtest reports that as a failure of the test.
        EXPECT_EQ(0, run.nExitCode) << run.err;
        EXPECT_EQ("", run.err);
        return json::parse(run.out);
    }

    tarn::testing::ScopedTempDir m_Dir;
};

long long FileSize(const std::string& path) {
    struct stat info {};
    // The -1 for a file that cannot be examined equals no real size and also fails a check for
    // more than 0, so callers need no separate test for existence.
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

TEST_F(TarnmuxJson, TheMuxSummarySaysWhatTheOutputHolds) {
    const json summary = MuxSamples();
    const SYSTEM_STREAM_REPORT report = ReadSystemStream(Path("movie.mpg"));
    EXPECT_EQ(FileSize(Path("movie.mpg")), summary["output"]["bytes"].get<long long>());
    EXPECT_EQ(report.nPacks, summary["output"]["packs"].get<unsigned long long>());
    EXPECT_EQ("decoder", summary["timing"].get<std::string>());
    // This second run replaces movie.mpg, so the comparison with the file's size has to stay above
    // it. The summary and report used below still describe the first run.
    EXPECT_EQ("block", MuxSamples("block")["timing"].get<std::string>());
    ASSERT_EQ(std::size(kSamples), summary["streams"].size());
    // Video ids start at 0xE0 and audio ids at 0xC0, so the second audio input becomes 0xC1.
    const unsigned char ids[] = {0xE0, 0xC0, 0xC1};
    for (size_t i = 0; i < std::size(kSamples); ++i) {
        const json& stream = summary["streams"][i];
        EXPECT_EQ(ids[i], stream["id"].get<int>());
        EXPECT_EQ(i == 0 ? "video" : "audio", stream["kind"].get<std::string>());
        EXPECT_EQ(PayloadOf(report, ids[i]).size(), stream["bytes"].get<size_t>());
        EXPECT_EQ(SamplePath(kSamples[i]), stream["input"].get<std::string>());
        // Null, since each sample is a bare elementary stream and had no stream id before it was
        // muxed.
        EXPECT_TRUE(stream["input_stream_id"].is_null());
        // One tolerance serves all three samples: the longest, the MP3 at 4.049 s, is 0.049 s from
        // 4.0 and just fits.
        EXPECT_NEAR(4.0, stream["duration"].get<double>(), 0.05);
    }
}

TEST_F(TarnmuxJson, CheckTellsStreamsPacksAndTheTimingNotesOfTheDecoderModel) {
    // Block timing is chosen because it produces notes without violations: the report can be well
    // formed, with exit status 0, and still have something to list under notes.
    MuxSamples("block");
    const ProcessResult check = Tarnmux({"check", "--json", Path("movie.mpg")});
    ASSERT_EQ(0, check.nExitCode) << check.err;
    EXPECT_EQ("", CheckSchemaErrors(check.out));
    const json report = json::parse(check.out);
    const SYSTEM_STREAM_REPORT read = ReadSystemStream(Path("movie.mpg"));
    EXPECT_TRUE(report["well_formed"].get<bool>());
    EXPECT_EQ(read.nPacks, report["packs"]["count"].get<unsigned long long>());
    // mux_rate counts units of 50 bytes per second, so 14062 is 703,100 bytes/s, about 5.6 Mb/s.
    // The rate_bound of the system header must give the same figure.
    EXPECT_EQ(14062, report["packs"]["mux_rate"].get<int>());
    EXPECT_EQ(*read.llEndCodeOffset, report["end_code_offset"].get<unsigned long long>());
    EXPECT_EQ(14062, report["system_header"]["rate_bound"].get<int>());
    EXPECT_TRUE(report["system_header"]["fixed"].get<bool>());
    ASSERT_EQ(3u, report["streams"].size());
    const json& video = report["streams"][0];
    EXPECT_EQ("0xE0", video["id_hex"].get<std::string>());
    EXPECT_EQ("MPEG-1 video 352x288 25 fps", video["format"].get<std::string>());
    EXPECT_EQ(ReadBytes(SamplePath(kSamples[0])).size(), video["payload_bytes"].get<size_t>());
    EXPECT_DOUBLE_EQ(0.0, video["first_pts"].get<double>());
    EXPECT_EQ("MPEG-1 Layer II 48 kHz stereo 192 kb/s",
              report["streams"][1]["format"].get<std::string>());
    EXPECT_EQ(0, report["violations"]["count"].get<int>());
    // The SCR is each block's time, with no lead for the decoder: units arrive after their
    // decoding time, and packs come closer than mux_rate allows.
    const json& counts = report["notes"]["counts"];
    EXPECT_GT(counts["late_access_unit"].get<int>(), 0);
    EXPECT_GT(counts["mux_rate_exceeded"].get<int>(), 0);
    ASSERT_FALSE(report["notes"]["first"].empty());
    const json& note = report["notes"]["first"][0];
    EXPECT_TRUE(note["offset"].is_number_unsigned());
    EXPECT_FALSE(note["text"].get<std::string>().empty());
    // The same file passed above without --strict; with it, the timing notes alone are enough for
    // exit status 1.
    EXPECT_EQ(1, Tarnmux({"check", "--strict", "--json", Path("movie.mpg")}).nExitCode);
}

TEST_F(TarnmuxJson, CheckPlacesViolationsOfACutStream) {
    MuxSamples();
    Bytes stream = ReadBytes(Path("movie.mpg"));
    // Taking 1000 bytes off the end removes the four-byte end code and stops the file inside a
    // packet, which gives the single "truncated" violation expected below.
    stream.resize(stream.size() - 1000);
    WriteBytes(Path("cut.mpg"), stream);
    const ProcessResult check = Tarnmux({"check", "--json", Path("cut.mpg")});
    EXPECT_EQ(1, check.nExitCode);
    EXPECT_EQ("", CheckSchemaErrors(check.out));
    const json report = json::parse(check.out);
    EXPECT_FALSE(report["well_formed"].get<bool>());
    EXPECT_TRUE(report["end_code_offset"].is_null());
    ASSERT_FALSE(report["violations"]["first"].empty());
    const json& violation = report["violations"]["first"][0];
    // Cut inside a packet: the cut and the end code it took with it are one fault.
    EXPECT_EQ("truncated", violation["kind"].get<std::string>());
    // The cut packet's header is still there, so the violation can name its stream.
    EXPECT_FALSE(violation["stream_id"].is_null());
    EXPECT_EQ(1, report["violations"]["counts"]["truncated"].get<int>());
    // The offset may equal the size, which is the place where the data stops, but cannot lie
    // beyond it.
    EXPECT_LE(violation["offset"].get<size_t>(), stream.size());
}

TEST_F(TarnmuxJson, CheckReadsAPipeAsItReadsTheFile) {
    MuxSamples();
    Bytes stream = ReadBytes(Path("movie.mpg"));
    stream.resize(stream.size() - 1000);
    WriteBytes(Path("cut.mpg"), stream);
    for (const char* pszName : {"movie.mpg", "cut.mpg"}) {
        const ProcessResult fromFile = Tarnmux({"check", "--json", Path(pszName)});
        // The words after the script become $0 ("pipe"), $1 (the file) and $2 (tarnmux), so the
        // paths need no escaping inside it. A shell pipeline returns the status of its last
        // command, here tarnmux, which makes the two exit codes comparable.
        const ProcessResult fromPipe = RunProgram({"sh", "-c", "cat \"$1\" | \"$2\" check --json -",
                                                   "pipe", Path(pszName), TARNMUX_PATH});
        EXPECT_EQ(fromFile.nExitCode, fromPipe.nExitCode) << fromPipe.err;
        json fileReport = json::parse(fromFile.out);
        json pipeReport = json::parse(fromPipe.out);
        // The buffer was shortened for cut.mpg, so movie.mpg, told by its first letter, is 1000
        // bytes longer than it.
        EXPECT_EQ(stream.size() + (pszName[0] == 'm' ? 1000 : 0),
                  pipeReport["bytes"].get<size_t>());
        // The input's name is the one field that may differ between a file and a pipe; everything
        // else, offsets and violations included, has to be equal.
        fileReport.erase("file");
        pipeReport.erase("file");
        EXPECT_EQ(fileReport, pipeReport) << pszName;
    }
}

TEST_F(TarnmuxJson, ExtractListsEachFileWithItsBytes) {
    MuxSamples();
    const ProcessResult run = Tarnmux({"extract", "--json", Path("movie.mpg")});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    EXPECT_EQ("", run.err);
    const json summary = json::parse(run.out);
    ASSERT_EQ(3u, summary["streams"].size());
    for (size_t i = 0; i < 3; ++i) {
        const json& stream = summary["streams"][i];
        // The path is taken from the summary and opened as printed, so a wrong name fails here as
        // well as a wrong size.
        const std::string file = stream["file"].get<std::string>();
        EXPECT_EQ(FileSize(file), stream["bytes"].get<long long>());
        EXPECT_TRUE(ReadBytes(file) == ReadBytes(SamplePath(kSamples[i]))) << file;
    }
    EXPECT_EQ(0, summary["left_out"]["padding_packets"].get<int>());
    EXPECT_EQ(0, summary["damage"]["count"].get<int>());
}

// A full standard output loses only the summary: the files are made, and the message and the
// exit status (3) say so, so that a script can tell it from a run that made nothing.
TEST_F(TarnmuxJson, AFullStandardOutputLosesOnlyTheSummary) {
    // Makes the input of the extract case; the mux case writes to again.mpg and so leaves it
    // alone.
    MuxSamples();
    struct FullCase {
        const char* pszName;
        std::vector<std::string> args;
        std::vector<std::string> made;
        std::string words;
    };
    const std::vector<FullCase> cases = {
        {"mux",
         {"--json", "-o", Path("again.mpg"), SamplePath(kSamples[0])},
         {Path("again.mpg")},
         Path("again.mpg") + " was made"},
        {"extract",
         {"extract", "--json", "-d", m_Dir.Path(), Path("movie.mpg")},
         {Path("movie.0xE0.m1v"), Path("movie.0xC0.mp2"), Path("movie.0xC1.mp3")},
         "the streams' files were made"},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ProcessOptions options;
        // Every write to /dev/full fails with ENOSPC, whose system text ends the expected message.
        options.stdoutPath = "/dev/full";
        const ProcessResult run = RunTarnmux(c.args, m_Dir.Path(), options);
        EXPECT_EQ(3, run.nExitCode);
        EXPECT_EQ("tarnmux: standard output: " + c.words +
                      "; only the JSON summary could not be written: No space left on device\n",
                  run.err);
        for (const std::string& file : c.made) EXPECT_GT(FileSize(file), 0) << file;
    }
    // A size above 0 would also fit a partial file, so the muxed output is read back in full to
    // show that it was finished.
    const SYSTEM_STREAM_REPORT report = ReadSystemStream(Path("again.mpg"));
    EXPECT_TRUE(report.IsValid());
}

}  // namespace
}  // namespace tarnmux_e2e
