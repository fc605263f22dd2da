// System streams as people have them, remuxed: a dropout in one stream, streams joined with
// cat, a stream cut inside a GOP or inside a pack, a private track. Each case is built here with
// FFmpeg (the dropouts by turning packets into padding), and the output is read back with
// ffprobe against the source: what was in the input plays when the source said, and what is
// left out is named on standard error.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "systemstream/system_stream_file.h"
#include "tests/tarnmux/e2e/system_stream_makers.h"

namespace tarnmux_e2e {
namespace {

constexpr double kTick = 1.0 / 90000;

ProcessResult Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return RunProgram(args);
}

// 10 s of 352x288 video with audio, encoded by FFmpeg straight into a system stream so that
// every picture has its time stamp.
ProcessResult Encode(const std::string& path, int nGop, int nBFrames, int nSeconds = 10,
                     int nAudioSeconds = 10) {
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-t",
                   std::to_string(nAudioSeconds), "-i", "sine=frequency=440:sample_rate=48000",
                   "-t", std::to_string(nSeconds), "-c:v",
                   "mpeg1video", "-g", std::to_string(nGop), "-bf", std::to_string(nBFrames),
                   "-c:a", "mp2", "-b:a", "192k", "-f", "mpeg", path});
}

// A dropout: the packets of stream bId whose (latest) PTS lies in [dFrom, dTo) become padding.
void DropOut(const std::string& from, const std::string& to, unsigned char bId, double dFrom,
             double dTo) {
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStreamFile(from.c_str(), options, &report));
    Bytes bytes = ReadBytes(from);
    bool bDropping = false;
    size_t nDropped = 0;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId != bId) continue;
        if (packet.llPts) {
            const double dPts = static_cast<double>(*packet.llPts) * kTick;
            bDropping = dPts >= dFrom && dPts < dTo;
        }
        if (bDropping) {
            bytes[packet.llOffset + 3] = 0xBE;
            ++nDropped;
        }
    }
    ASSERT_GT(nDropped, 10u);
    WriteBytes(to, bytes);
}

// One stream as ffprobe reads it: the time of each packet that has one, and of the key ones.
struct PROBED {
    std::vector<double> times;
    std::vector<double> keys;
};

std::map<std::string, PROBED> Probe(const std::string& path) {
    const ProcessResult run =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts_time,flags",
                    "-of", "csv=p=0", path});
    EXPECT_EQ(0, run.nExitCode) << run.err;
    std::map<std::string, PROBED> streams;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t iComma = line.find(',');
        const size_t iFlags = line.rfind(',');
        if (iComma == std::string::npos || iFlags == iComma) continue;
        const std::string time = line.substr(iComma + 1, iFlags - iComma - 1);
        if (time == "N/A") continue;
        PROBED& stream = streams[line.substr(0, iComma)];
        stream.times.push_back(std::stod(time));
        if (line[iFlags + 1] == 'K') stream.keys.push_back(stream.times.back());
    }
    for (auto& [kind, stream] : streams) std::sort(stream.times.begin(), stream.times.end());
    return streams;
}

// What is compared, in seconds after the first audio time: each stream's first key unit and
// last unit, and where its longest pause (over 1 s) ends.
struct TIMELINE {
    std::map<std::string, double> firstKey, last;
    std::map<std::string, std::vector<double>> keys;
    std::map<std::string, std::optional<double>> afterPause;
};

TIMELINE TimelineOf(const std::string& path) {
    const std::map<std::string, PROBED> probed = Probe(path);
    TIMELINE line;
    if (probed.count("audio") == 0 || probed.count("video") == 0) {
        ADD_FAILURE() << path << " lacks a stream";
        return line;
    }
    const double dOrigin = probed.at("audio").times.front();
    for (const auto& [kind, stream] : probed) {
        line.firstKey[kind] = stream.keys.empty() ? -1 : stream.keys.front() - dOrigin;
        line.last[kind] = stream.times.back() - dOrigin;
        for (const double dKey : stream.keys) line.keys[kind].push_back(dKey - dOrigin);
        double dLongest = 1.0;
        for (size_t i = 1; i < stream.times.size(); ++i) {
            if (stream.times[i] - stream.times[i - 1] > dLongest) {
                dLongest = stream.times[i] - stream.times[i - 1];
                line.afterPause[kind] = stream.times[i] - dOrigin;
            }
        }
    }
    return line;
}

std::optional<double> PauseEnd(const TIMELINE& line, const char* pszKind) {
    const auto it = line.afterPause.find(pszKind);
    return it == line.afterPause.end() ? std::nullopt : it->second;
}

enum class Build { Clean, VideoDropout, VideoDropoutIntra, AudioDropout, Joined, CutInGop, Leading };

struct CLOCK_CASE {
    const char* pszName;
    Build build;
    // The lines of tarnmux -q, %s standing for the input's name.
    const char* pszMessages;
};

const CLOCK_CASE kClockCases[] = {
    {"clean_ffmpeg_stream", Build::Clean, ""},
    {"video_dropout_3_to_5_s", Build::VideoDropout, ""},
    {"video_dropout_in_intra_video", Build::VideoDropoutIntra, ""},
    {"audio_dropout_3_to_5_s", Build::AudioDropout,
     "tarnmux: %s stream 0xC0: warning: skipped 288 bytes that belong to no frame\n"},
    {"streams_joined_with_cat", Build::Joined, ""},
    {"cut_inside_a_gop", Build::CutInGop,
     "tarnmux: %s: warning: skipped 12288 bytes in front of its first pack (a stream cut inside a "
     "pack, or a header of its own)\n"
     "tarnmux: %s stream 0xE0: warning: skipped 16473 bytes that belong to no frame\n"
     "tarnmux: %s stream 0xC0: warning: skipped 432 bytes that belong to no frame\n"},
    {"a_header_in_front", Build::Leading,
     "tarnmux: %s: warning: skipped 100 bytes in front of its first pack (a stream cut inside a "
     "pack, or a header of its own)\n"},
};

std::string WithName(const char* pszFormat, const std::string& name) {
    std::string text = pszFormat;
    for (size_t i = text.find("%s"); i != std::string::npos; i = text.find("%s", i)) {
        text.replace(i, 2, name);
        i += name.size();
    }
    return text;
}

class TarnmuxSourceClock : public CSystemStreamTest,
                           public ::testing::WithParamInterface<CLOCK_CASE> {
protected:
    std::string RunTarnmuxSummary(const std::string& input) {
        const ProcessResult run = Tarnmux({"-o", Path("summary.mpg"), input});
        EXPECT_EQ(0, run.nExitCode) << run.err;
        return run.err;
    }

    // Builds the case's input; *pSource is the stream whose times the output must keep.
    void Make(std::string* pInput, std::string* pSource) {
        const std::string encoded = Path("enc.mpg");
        *pInput = Path("input.mpg");
        *pSource = *pInput;
        switch (GetParam().build) {
            case Build::Clean:
                ASSERT_EQ(0, Encode(*pInput, 12, 2).nExitCode);
                break;
            case Build::VideoDropout:
                ASSERT_EQ(0, Encode(encoded, 12, 2).nExitCode);
                DropOut(encoded, *pInput, 0xE0, 3, 5);
                break;
            case Build::VideoDropoutIntra:
                ASSERT_EQ(0, Encode(encoded, 1, 0).nExitCode);
                DropOut(encoded, *pInput, 0xE0, 3, 5);
                break;
            case Build::AudioDropout:
                ASSERT_EQ(0, Encode(encoded, 12, 2).nExitCode);
                DropOut(encoded, *pInput, 0xC0, 3, 5);
                break;
            case Build::Joined: {
                // Part A: 10 s of video, 5 s of audio; part B: 5 s of both.
                ASSERT_EQ(0, Encode(Path("a.mpg"), 12, 2, 10, 5).nExitCode);
                ASSERT_EQ(0, Encode(Path("b.mpg"), 12, 2, 5, 5).nExitCode);
                Bytes joined = ReadBytes(Path("a.mpg"));
                const Bytes b = ReadBytes(Path("b.mpg"));
                joined.insert(joined.end(), b.begin(), b.end());
                WriteBytes(*pInput, joined);
                *pSource = Path("b.mpg");
                break;
            }
            case Build::CutInGop: {
                ASSERT_EQ(0, Encode(encoded, 12, 2).nExitCode);
                const Bytes whole = ReadBytes(encoded);
                WriteBytes(*pInput, Bytes(whole.begin() + 2048 * 200, whole.end()));
                break;
            }
            case Build::Leading: {
                ASSERT_EQ(0, Encode(encoded, 12, 2).nExitCode);
                Bytes bytes(100, 0x47);
                const Bytes whole = ReadBytes(encoded);
                bytes.insert(bytes.end(), whole.begin(), whole.end());
                WriteBytes(*pInput, bytes);
                *pSource = encoded;
                break;
            }
        }
    }
};

TEST_P(TarnmuxSourceClock, EveryUnitPlaysWhenTheSourceSaysAndEveryLossIsNamed) {
    std::string input;
    std::string source;
    Make(&input, &source);
    if (HasFatalFailure()) return;
    // Block timing stamps what the source's muxer stamps at least, its key units, so that the
    // last stamps compare; decoder timing stamps every picture, also those the source did not.
    const ProcessResult run = Tarnmux({"-q", "--timing=block", "-o", Path("out.mpg"), input});
    ASSERT_EQ(0, run.nExitCode) << run.err;
    EXPECT_EQ(WithName(GetParam().pszMessages, input), run.err);

    const TIMELINE in = TimelineOf(source);
    const TIMELINE out = TimelineOf(Path("out.mpg"));
    // A joined stream's second part starts where the first ends, after its 10 s of video.
    double dPartStart = 0;
    if (GetParam().build == Build::Joined) {
        const TIMELINE a = TimelineOf(Path("a.mpg"));
        dPartStart = a.firstKey.at("video") + 250 / 25.0;
        ASSERT_EQ(1u, out.keys.count("video"));
        const std::vector<double>& keys = out.keys.at("video");
        const auto itSecond = std::find_if(keys.begin(), keys.end(),
                                           [&](double d) { return d > a.last.at("video"); });
        ASSERT_NE(keys.end(), itSecond);
        EXPECT_NEAR(dPartStart + in.firstKey.at("video"), *itSecond, kTick);
        EXPECT_TRUE(Contains(RunTarnmuxSummary(input), "holds 2 parts"));
    }
    for (const char* pszKind : {"video", "audio"}) {
        SCOPED_TRACE(pszKind);
        if (GetParam().build != Build::Joined) {
            EXPECT_NEAR(in.firstKey.at(pszKind), out.firstKey.at(pszKind), kTick);
        }
        EXPECT_NEAR(dPartStart + in.last.at(pszKind), out.last.at(pszKind), kTick);
    }
    switch (GetParam().build) {
        case Build::VideoDropout:
        case Build::VideoDropoutIntra:
        case Build::AudioDropout: {
            const char* pszKind = GetParam().build == Build::AudioDropout ? "audio" : "video";
            const std::optional<double> dIn = PauseEnd(in, pszKind);
            const std::optional<double> dOut = PauseEnd(out, pszKind);
            ASSERT_TRUE(dIn && dOut) << "the dropout was closed up";
            // The pause ends at the first key unit whose time stamp counts; with every picture
            // intra that is the first one after the dropout, as in the source.
            if (GetParam().build == Build::VideoDropoutIntra) {
                EXPECT_NEAR(*dIn, *dOut, kTick);
            }
            EXPECT_GE(*dOut, *dIn - kTick);
            break;
        }
        case Build::Joined:
            ASSERT_TRUE(PauseEnd(out, "audio"));
            EXPECT_NEAR(dPartStart + in.firstKey.at("audio"), *PauseEnd(out, "audio"), kTick);
            break;
        case Build::Leading: {
            ASSERT_EQ(0, Tarnmux({"-q", "--timing=block", "-o", Path("clean.mpg"), source}).nExitCode);
            EXPECT_TRUE(ReadBytes(Path("clean.mpg")) == ReadBytes(Path("out.mpg")));
            break;
        }
        default:
            EXPECT_FALSE(PauseEnd(out, "video") || PauseEnd(out, "audio"));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TarnmuxSourceClock, ::testing::ValuesIn(kClockCases),
                         [](const auto& param) { return std::string(param.param.pszName); });

}  // namespace
}  // namespace tarnmux_e2e
