// `tarnmux check` on the streams real tools make, and on a damaged one: the verdict line, the
// exit status with and without --strict, and JSON that validates against the schema and
// counts what was found by stable kinds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "systemstream/system_stream_file.h"
#include "tests/tarnmux/e2e/check_schema.h"
#include "tests/tarnmux/e2e/system_stream_makers.h"

namespace tarnmux_e2e {
namespace {

using json = nlohmann::json;
using Counts = std::map<std::string, unsigned long long>;

constexpr const char* kVideo = "testsrc-352x288-25fps.m1v";
constexpr const char* kLayer2 = "sine-48k-stereo-192k.mp2";
constexpr const char* kLayer3 = "sine-44k1-stereo-128k.mp3";

// FFmpeg writes the file; its path, empty when it failed.
std::string Ffmpeg(const std::string& dir, const char* pszAudio, const char* pszFormat,
                   const char* pszName) {
    const std::string path = dir + "/" + pszName;
    std::vector<std::string> args = {"ffmpeg", "-nostdin",        "-v", "error", "-y",
                                     "-i",     SamplePath(kVideo)};
    if (pszAudio != nullptr) {
        args.insert(args.end(), {"-i", SamplePath(pszAudio), "-map", "0", "-map", "1"});
    }
    args.insert(args.end(), {"-c", "copy", "-f", pszFormat, path});
    const ProcessResult run = RunProgram(args);
    EXPECT_EQ(0, run.nExitCode) << run.err;
    return run.nExitCode == 0 ? path : std::string();
}

// tarnmux's stream of the video and both audio samples with the timing given; its path, empty
// when tarnmux failed.
std::string Tarnmux(const std::string& dir, const char* pszTiming) {
    const std::string path = dir + "/tarnmux-" + pszTiming + ".mpg";
    const ProcessResult run =
        RunTarnmux({"-q", std::string("--timing=") + pszTiming, "-o", path, SamplePath(kVideo),
                    SamplePath(kLayer2), SamplePath(kLayer3)},
                   dir);
    EXPECT_EQ(0, run.nExitCode) << run.err;
    return run.nExitCode == 0 ? path : std::string();
}

// tarnmux's stream in block timing with the start code of a pack in its middle broken and its
// last 1000 bytes cut off.
std::string Damaged(const std::string& dir) {
    const std::string made = Tarnmux(dir, "block");
    if (made.empty()) return {};
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(S_OK, ParseSystemStreamFile(made.c_str(), options, &report));
    Bytes bytes = ReadBytes(made);
    bytes[report.packs[report.packs.size() / 2].llOffset + 2] = 0x02;
    bytes.resize(bytes.size() - 1000);
    const std::string path = dir + "/damaged.mpg";
    WriteBytes(path, bytes);
    return path;
}

struct CheckCase {
    const char* pszName;
    std::function<std::string(const std::string& dir)> make;
    std::string verdict;  // the result line after "result: "; empty for a refused stream
    int nExit;
    int nStrictExit;
    const char* pszLayout;
    Counts violations;  // every violation found, by kind
    Counts notes;       // every timing note's findings, by kind
};

const CheckCase kCases[] = {
    {"ffmpeg_vcd",
     [](const std::string& dir) { return Ffmpeg(dir, kLayer3, "vcd", "vcd.mpg"); },
     "not well formed (Video CD layout), 1 violation; timing notes: 4; --strict fails",
     1,
     1,
     "video_cd",
     {{"missing_end_code", 1}},
     {{"mux_rate_exceeded", 4}}},
    {"mplex_f1_vcd",
     [](const std::string& dir) { return MakeSystemStream(Muxer::MplexVcd, dir).path; },
     "well formed (Video CD layout); --strict passes",
     0,
     0,
     "video_cd",
     {},
     {}},
    {"mpeg2_program_stream",
     [](const std::string& dir) { return Ffmpeg(dir, kLayer2, "vob", "program.vob"); },
     "",
     2,
     2,
     "",
     {},
     {}},
    {"ffmpeg_mpeg",
     [](const std::string& dir) { return MakeSystemStream(Muxer::Ffmpeg, dir).path; },
     "not well formed, 1 violation; timing notes: 1; --strict fails",
     1,
     1,
     "mpeg1",
     {{"missing_end_code", 1}},
     {{"scr_gap", 1}}},
    {"mplex_f0",
     [](const std::string& dir) { return MakeSystemStream(Muxer::MplexGeneric, dir).path; },
     "well formed; --strict passes",
     0,
     0,
     "mpeg1",
     {},
     {}},
    // Block timing: the SCR is each block's time, with no lead for the decoder.
    {"tarnmux_block_timing",
     [](const std::string& dir) { return Tarnmux(dir, "block"); },
     "well formed; timing notes: 453; --strict fails",
     0,
     1,
     "mpeg1",
     {},
     {{"late_access_unit", 341}, {"mux_rate_exceeded", 112}}},
    {"tarnmux_decoder_timing",
     [](const std::string& dir) { return Tarnmux(dir, "decoder"); },
     "well formed; --strict passes",
     0,
     0,
     "mpeg1",
     {},
     {}},
    {"damaged",
     Damaged,
     "not well formed, 2 violations; timing notes: 450; --strict fails",
     1,
     1,
     "mpeg1",
     {{"corrupted_data", 1}, {"truncated", 1}},
     {{"late_access_unit", 338}, {"mux_rate_exceeded", 112}}},
};

Counts CountsOf(const json& counts) {
    Counts result;
    for (const auto& [kind, count] : counts.items()) result[kind] = count.get<unsigned long long>();
    return result;
}

class TarnmuxCheckOf : public CSystemStreamTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(TarnmuxCheckOf, SaysOneVerdictInTextAndJsonAndExitsByIt) {
    const CheckCase& c = GetParam();
    const std::string path = c.make(m_Dir.Path());
    ASSERT_FALSE(path.empty());
    const ProcessResult text = Tarnmux({"check", path});
    const ProcessResult strict = Tarnmux({"check", "--strict", path});
    const ProcessResult js = Tarnmux({"check", "--json", path});
    EXPECT_EQ(c.nExit, text.nExitCode) << text.out << text.err;
    EXPECT_EQ(c.nStrictExit, strict.nExitCode) << strict.err;
    EXPECT_EQ(c.nExit, js.nExitCode) << js.err;
    if (c.nExit == 2) {
        const std::string refusal =
            "tarnmux: " + path +
            ": cannot be checked: an MPEG-2 program stream: only MPEG-1 system streams can be "
            "read\n";
        EXPECT_EQ(refusal, text.err);
        EXPECT_EQ(refusal, js.err);
        EXPECT_EQ("", text.out);
        EXPECT_EQ("", js.out);
        return;
    }
    // The same report, and the verdict said in the same words, whether --strict is given.
    EXPECT_EQ(text.out, strict.out);
    ASSERT_EQ("", CheckSchemaErrors(js.out));
    const json report = json::parse(js.out);
    const json& verdict = report["verdict"];
    const std::string line = verdict["text"].get<std::string>();
    EXPECT_TRUE(text.out.ends_with("result: " + line + "\n")) << text.out;
    EXPECT_EQ(c.verdict, line);
    EXPECT_EQ(c.nExit == 0, verdict["well_formed"].get<bool>());
    EXPECT_EQ(c.nStrictExit == 0, verdict["strict_passes"].get<bool>());
    EXPECT_EQ(c.pszLayout, verdict["layout"].get<std::string>());
    EXPECT_EQ(c.pszLayout, report["layout"]["name"].get<std::string>());
    if (std::string(c.pszLayout) == "video_cd") {
        // One note each: the zero fill and the system headers per kind of stream.
        ASSERT_EQ(2u, report["layout"]["notes"].size()) << report["layout"].dump();
        EXPECT_EQ("video_cd_zero_fill", report["layout"]["notes"][0]["kind"].get<std::string>());
        EXPECT_EQ("video_cd_system_headers",
                  report["layout"]["notes"][1]["kind"].get<std::string>());
        EXPECT_TRUE(Contains(text.out, "video_cd_zero_fill at offset ")) << text.out;
    }

    EXPECT_EQ(c.violations, CountsOf(report["violations"]["counts"]));
    unsigned long long nViolations = 0;
    for (const auto& [kind, n] : c.violations) nViolations += n;
    EXPECT_EQ(nViolations, report["violations"]["count"].get<unsigned long long>());
    EXPECT_EQ(nViolations, verdict["violations"].get<unsigned long long>());
    for (const json& violation : report["violations"]["first"]) {
        EXPECT_LE(violation["offset"].get<unsigned long long>(),
                  report["bytes"].get<unsigned long long>());
    }
    // Counts are of what was found, not of the notes printed.
    const Counts notes = CountsOf(report["notes"]["counts"]);
    EXPECT_EQ(c.notes, notes);
    unsigned long long nNotes = 0;
    for (const auto& [kind, n] : notes) nNotes += n;
    EXPECT_EQ(nNotes, report["notes"]["count"].get<unsigned long long>());
    EXPECT_EQ(nNotes, verdict["timing_notes"].get<unsigned long long>());
    for (const json& note : report["notes"]["first"]) {
        const std::string kind = note["kind"].get<std::string>();
        EXPECT_EQ(kind != "scr_gap" && kind != "mux_rate_exceeded", !note["stream_id"].is_null())
            << note.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, TarnmuxCheckOf, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.pszName); });

class TarnmuxCheckPlot : public CSystemStreamTest {};

// The plot: well-formed SVG that renders to an image with something drawn on it, written
// beside the report that check prints anyway.
TEST_F(TarnmuxCheckPlot, IsSvgThatRendersToADrawnImage) {
    TARNMUX_E2E_REQUIRE_TOOLS("rsvg-convert");
    for (const Muxer muxer : {Muxer::TarnmuxBlock, Muxer::MplexVcd}) {
        const MADE_STREAM made = MakeSystemStream(muxer, m_Dir.Path());
        ASSERT_FALSE(made.path.empty());
        SCOPED_TRACE(made.path);
        const std::string svg = Path("plot.svg");
        const ProcessResult plain = Tarnmux({"check", made.path});
        const ProcessResult plotted = Tarnmux({"check", "--plot", svg, made.path});
        EXPECT_EQ(plain.nExitCode, plotted.nExitCode) << plotted.err;
        EXPECT_EQ(plain.out, plotted.out);
        EXPECT_EQ("", plotted.err);
        const ProcessResult parsed = RunProgram({"/usr/bin/python3", "-c",
                                                 "import sys, xml.etree.ElementTree as e; "
                                                 "print(e.parse(sys.argv[1]).getroot().tag)",
                                                 svg});
        EXPECT_EQ("{http://www.w3.org/2000/svg}svg\n", parsed.out) << parsed.err;
        const std::string png = Path("plot.png");
        ASSERT_EQ(0, RunProgram({"rsvg-convert", "-w", "320", "-o", png, svg}).nExitCode);
        const ProcessResult ink = RunProgram({"/usr/bin/python3", TARN_PNG_INK, png});
        ASSERT_EQ(0, ink.nExitCode) << ink.out << ink.err;
        // Axes, grid, labels and the curves: more than a frame, far less than a filled page.
        EXPECT_GT(std::stod(ink.out), 0.02) << ink.out;
        EXPECT_LT(std::stod(ink.out), 0.6) << ink.out;
    }
}

TEST_F(TarnmuxCheckPlot, ThatWouldReplaceTheStreamIsRefused) {
    const MADE_STREAM made = MakeSystemStream(Muxer::Tarnmux, m_Dir.Path());
    ASSERT_FALSE(made.path.empty());
    const Bytes before = ReadBytes(made.path);
    const ProcessResult run = Tarnmux({"check", "--plot", made.path, made.path});
    EXPECT_EQ(2, run.nExitCode);
    EXPECT_TRUE(Contains(run.err, "writing it would destroy that input")) << run.err;
    EXPECT_TRUE(ReadBytes(made.path) == before);
    const ProcessResult nowhere = Tarnmux({"check", "--plot", Path("none/plot.svg"), made.path});
    EXPECT_EQ(1, nowhere.nExitCode);
    EXPECT_TRUE(Contains(nowhere.err, "none/plot.svg: cannot write")) << nowhere.err;
}

// A VBR Layer III stream: the muxing summary and check both give the average of all its
// frames, the bits the stream holds over its duration, not its first frame's rate.
class TarnmuxVbrSummary : public CSystemStreamTest {};

TEST_F(TarnmuxVbrSummary, GivesTheAverageOfAllFramesInMuxAndCheck) {
    TARNMUX_E2E_REQUIRE_TOOLS("lame");
    const std::string wav = Path("tone.wav");
    const std::string mp3 = Path("vbr.mp3");
    ASSERT_EQ(0, RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100", "-t", "4", "-ac", "2", wav})
                     .nExitCode);
    ASSERT_EQ(0, RunProgram({"lame", "--quiet", "-V", "9", wav, mp3}).nExitCode);
    const ProcessResult mux = Tarnmux({"--json", "-o", Path("vbr.mpg"), SamplePath(kVideo), mp3});
    ASSERT_EQ(0, mux.nExitCode) << mux.err;
    const json summary = json::parse(mux.out);
    const json& stream = summary["streams"][1];
    const double dAverage =
        double(stream["bytes"].get<long long>()) * 8 / stream["duration"].get<double>() / 1000;
    char szRate[64];
    std::snprintf(szRate, sizeof szRate, "VBR, average %.1f kb/s", dAverage);
    const std::string format = stream["format"].get<std::string>();
    EXPECT_TRUE(format.ends_with(" Layer III 22.05 kHz joint stereo " + std::string(szRate)))
        << format;
    const ProcessResult text = Tarnmux({"-o", Path("vbr2.mpg"), SamplePath(kVideo), mp3});
    EXPECT_TRUE(Contains(text.err, "0xC0 audio: " + format + ", ")) << text.err;
    const ProcessResult check = Tarnmux({"check", "--json", Path("vbr.mpg")});
    EXPECT_EQ(format, json::parse(check.out)["streams"][1]["format"].get<std::string>());
    const ProcessResult checkText = Tarnmux({"check", Path("vbr.mpg")});
    EXPECT_TRUE(Contains(checkText.out, "0xC0 MPEG audio: " + format + ", ")) << checkText.out;
}

}  // namespace
}  // namespace tarnmux_e2e
