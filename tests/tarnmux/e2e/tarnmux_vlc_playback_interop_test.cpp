// VLC plays decoder-timed streams at all 8 frame rates without dropping a picture.
//
// How it is read: Debian's cvlc plays each 2 s stream in real time with its dummy interface,
// video and audio outputs and -vv logging. A picture it drops is logged by its video output
// as "picture is too late to be displayed" or by its decoder as "late frames, dropping frame";
// a clock that streams make it correct is logged as "is called too late". None of these may
// appear. The log must also show that the video was decoded at the stream's rate and reached
// the video output, so a play that did nothing cannot pass. A stream that drops while the
// other seven play beside it is played again alone: a drop fails the test only when it comes
// again, since a loaded machine can make VLC late on its own. Block timing at 23.976 and 60
// fps, which VLC does drop a picture of, shows the reading finds a drop.
// VLC refuses to run as root: there it runs as nobody, with the test's files readable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

struct RATE {
    const char* pszName;
    const char* pszFfmpeg;  // as FFmpeg's -r takes it
    const char* pszVlc;     // as VLC's packetizer logs it
};

constexpr RATE kRates[] = {
    {"23_976", "24000/1001", "fps=23.976"}, {"24", "24", "fps=24"},
    {"25", "25", "fps=25"},                 {"29_97", "30000/1001", "fps=29.97"},
    {"30", "30", "fps=30"},                 {"50", "50", "fps=50"},
    {"59_94", "60000/1001", "fps=59.94"},   {"60", "60", "fps=60"},
};

const char* const kDropWords[] = {"picture is too late to be displayed", "dropping frame",
                                  "is called too late"};

class TarnmuxVlcPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        TARNMUX_E2E_REQUIRE_TOOLS("ffmpeg", "cvlc");
        ASSERT_FALSE(m_Dir.Path().empty());
        // VLC's configuration and caches stay in the test's directory.
        ASSERT_EQ(0, ::mkdir(Path("home").c_str(), 0777));
        if (::geteuid() == 0) {
            ASSERT_EQ(0, ::chmod(m_Dir.Path().c_str(), 0755));
            ASSERT_EQ(0, ::chmod(Path("home").c_str(), 0777));
        }
    }
    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    void Make(const std::vector<std::string>& argv) {
        const ProcessResult run = RunProgram(argv);
        ASSERT_EQ(0, run.nExitCode) << argv[0] << ": " << run.err;
    }
    // A 2 s stream of 352x288 CBR video with B-pictures and Layer II at the rate.
    std::string MuxedStream(const RATE& rate, const char* pszTiming) {
        const std::string video = Path(std::string("v") + rate.pszName + ".m1v");
        if (!Exists(video)) {
            Make({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                  std::string("testsrc=size=352x288:rate=") + rate.pszFfmpeg, "-t", "2", "-c:v",
                  "mpeg1video", "-b:v", "1500k", "-minrate", "1500k", "-maxrate", "1500k",
                  "-bufsize", "327680", "-bf", "2", "-g", "12", "-f", "mpeg1video", video});
        }
        const std::string output = Path(std::string(pszTiming) + rate.pszName + ".mpg");
        const ProcessResult mux = RunTarnmux(
            {"-q", std::string("--timing=") + pszTiming, "-o", output, video, Path("a.mp2")},
            m_Dir.Path());
        EXPECT_EQ(0, mux.nExitCode) << mux.err;
        if (::geteuid() == 0) {
            EXPECT_EQ(0, ::chmod(output.c_str(), 0644));
        }
        return output;
    }
    // Where VLC's log of a stream goes: in the directory VLC may write to.
    std::string LogOf(const std::string& stream) const {
        return Path("home/" + stream.substr(stream.rfind('/') + 1) + ".log");
    }
    // Plays the streams at once.
    void Play(const std::vector<std::string>& streams) {
        std::string script;
        for (const std::string& stream : streams) {
            script += "cvlc -I dummy --vout=vdummy --aout=adummy --play-and-exit --ignore-config "
                      "--no-lua -vv '" + stream + "' >'" + LogOf(stream) + "' 2>&1 & ";
        }
        script += "wait";
        std::vector<std::string> argv = {"env",
                                         "HOME=" + Path("home"),
                                         "XDG_CONFIG_HOME=" + Path("home"),
                                         "XDG_CACHE_HOME=" + Path("home"),
                                         "XDG_DATA_HOME=" + Path("home"),
                                         "sh",
                                         "-c",
                                         script};
        if (::geteuid() == 0) {
            argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                       "--clear-groups"});
        }
        const ProcessResult run = RunProgram(argv);
        ASSERT_EQ(0, run.nExitCode) << run.err;
    }
    // The drop lines of a play's log, after checking that the video was played at its rate.
    std::vector<std::string> Drops(const std::string& stream, const RATE& rate) {
        const Bytes bytes = ReadBytes(LogOf(stream));
        const std::string log(bytes.begin(), bytes.end());
        EXPECT_TRUE(Contains(log, std::string("size 352x288/352x288 ") + rate.pszVlc))
            << stream << "\n" << log;
        EXPECT_TRUE(Contains(log, "Opening vout display wrapper")) << stream << "\n" << log;
        EXPECT_TRUE(Contains(log, "mpegaudio packetizer")) << stream << "\n" << log;
        std::vector<std::string> drops;
        size_t iLine = 0;
        while (iLine < log.size()) {
            size_t iEnd = log.find('\n', iLine);
            if (iEnd == std::string::npos) iEnd = log.size();
            const std::string line = log.substr(iLine, iEnd - iLine);
            for (const char* pszWords : kDropWords) {
                if (Contains(line, pszWords)) drops.push_back(line);
            }
            iLine = iEnd + 1;
        }
        return drops;
    }
    tarn::testing::ScopedTempDir m_Dir;
};

TEST_F(TarnmuxVlcPlayback, NoPictureIsDroppedAtAnyFrameRate) {
    Make({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t",
          "2", "-ac", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2", Path("a.mp2")});
    if (HasFatalFailure()) return;
    if (::geteuid() == 0) {
        ASSERT_EQ(0, ::chmod(Path("a.mp2").c_str(), 0644));
    }
    std::vector<std::string> streams;
    for (const RATE& rate : kRates) streams.push_back(MuxedStream(rate, "decoder"));
    // The control: block timing, which VLC drops a picture of at these two rates.
    const RATE& film = kRates[0];
    const RATE& sixty = kRates[7];
    streams.push_back(MuxedStream(film, "block"));
    streams.push_back(MuxedStream(sixty, "block"));
    if (HasFailure()) return;
    Play(streams);
    if (HasFatalFailure()) return;

    for (size_t i = 0; i < std::size(kRates); ++i) {
        SCOPED_TRACE(kRates[i].pszName);
        std::vector<std::string> drops = Drops(streams[i], kRates[i]);
        if (!drops.empty()) {
            Play({streams[i]});
            drops = Drops(streams[i], kRates[i]);
        }
        EXPECT_TRUE(drops.empty()) << streams[i] << ": " << drops.front();
    }
    EXPECT_FALSE(Drops(streams[8], film).empty()) << "block timing at 23.976 fps";
    EXPECT_FALSE(Drops(streams[9], sixty).empty()) << "block timing at 60 fps";
}

}  // namespace
}  // namespace tarnmux_e2e
