// A system stream whose streams lie far apart in the file (all of the video in front of the
// audio): its streams share one read up to a bound, and the one the bound lets go reads the
// file again on its own. Every byte of both streams is muxed, from a file and from standard
// input, and the summary says which happened.
#include <gtest/gtest.h>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {
namespace {

constexpr size_t kPacketBytes = 2000;

Bytes Repeated(const char* pszSample, int n) {
    const Bytes once = ReadBytes(SamplePath(pszSample));
    Bytes all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), once.begin(), once.end());
    return all;
}

void Append(Bytes* p, std::initializer_list<unsigned char> bytes) {
    p->insert(p->end(), bytes.begin(), bytes.end());
}

// A pack with a rising SCR (no new part), a system header in the first, and one packet
// without time stamps.
void AppendPack(Bytes* p, unsigned long long llScr, unsigned char bStreamId, const BYTE* pData,
                size_t cb) {
    const unsigned char m0 = 0x80, m1 = 0x1F, m2 = 0x41;  // mux_rate 16000 (6.4 Mb/s)
    Append(p, {0, 0, 1, 0xBA, static_cast<unsigned char>(0x21 | ((llScr >> 29) & 0x0E)),
               static_cast<unsigned char>(llScr >> 22),
               static_cast<unsigned char>(0x01 | ((llScr >> 14) & 0xFE)),
               static_cast<unsigned char>(llScr >> 7),
               static_cast<unsigned char>(0x01 | ((llScr << 1) & 0xFE)), m0, m1, m2});
    if (llScr == 0) {
        Append(p, {0, 0, 1, 0xBB, 0, 12, m0, m1, m2, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E, 0xC0,
                   0xC0, 0x20});
    }
    const size_t cbPacket = cb + 1;
    Append(p, {0, 0, 1, bStreamId, static_cast<unsigned char>(cbPacket >> 8),
               static_cast<unsigned char>(cbPacket), 0x0F});
    p->insert(p->end(), pData, pData + cb);
}

class TarnmuxFarApart : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    ProcessResult Tarnmux(const std::vector<std::string>& args, ProcessOptions options = {}) {
        return RunTarnmux(args, m_Dir.Path(), std::move(options));
    }

    tarn::testing::ScopedTempDir m_Dir;
};

TEST_F(TarnmuxFarApart, AStreamFarAheadOfTheOtherIsReadAgainAndNothingIsLost) {
    // About 42 MB of video, more than the 32 MiB the shared read holds, then the audio.
    const Bytes video = Repeated("testsrc-352x288-25fps.m1v", 128);
    const Bytes audio = Repeated("sine-48k-stereo-192k.mp2", 4);
    Bytes stream;
    unsigned long long llScr = 0;
    for (const auto& [bId, pPayload] :
         {std::pair<unsigned char, const Bytes*>{0xE0, &video}, {0xC0, &audio}}) {
        for (size_t i = 0; i < pPayload->size(); i += kPacketBytes, llScr += 90) {
            AppendPack(&stream, llScr, bId, pPayload->data() + i,
                       std::min(kPacketBytes, pPayload->size() - i));
        }
    }
    Append(&stream, {0, 0, 1, 0xB9});
    WriteBytes(Path("apart.mpg"), stream);

    const ProcessResult fromFile = Tarnmux({"-o", Path("from-file.mpg"), Path("apart.mpg")});
    ASSERT_EQ(0, fromFile.nExitCode) << fromFile.err;
    EXPECT_TRUE(Contains(fromFile.err,
                         "apart.mpg: 1 of its streams lay more than 32 MiB from the others in the "
                         "file and were read again on their own"))
        << fromFile.err;
    const SYSTEM_STREAM_REPORT out = ReadSystemStream(Path("from-file.mpg"));
    EXPECT_TRUE(PayloadOf(out, 0xE0) == video);
    EXPECT_TRUE(PayloadOf(out, 0xC0) == audio);

    ProcessOptions piped;
    piped.stdinPath = Path("apart.mpg");
    const ProcessResult fromStdin = Tarnmux({"-q", "-o", Path("from-stdin.mpg"), "-"}, piped);
    ASSERT_EQ(0, fromStdin.nExitCode) << fromStdin.err;
    EXPECT_TRUE(ReadBytes(Path("from-stdin.mpg")) == ReadBytes(Path("from-file.mpg")));
}

}  // namespace
}  // namespace tarnmux_e2e
