// One read of a system stream shared by its streams: every stream gets its payload byte for byte
// whatever order its readers take it in, a stream that another leaves far behind is let go to a
// read of its own rather than held without bound, and the clock's sinks hear of every packet.
#include "muxing/graph/system_stream_demux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "muxing/graph/input_byte_source.h"
#include "muxing/parsers/system_stream_scan.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/systemstream/stream_builder.h"

namespace tarn::tarnmux {
namespace {

constexpr BYTE kVideo = 0xE0;
constexpr BYTE kAudio = 0xC0;
constexpr size_t kPacketBytes = 2000;

Bytes Pattern(size_t cb, BYTE bSeed) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; ++i) b[i] = static_cast<BYTE>(bSeed + i * 7 + i / 251);
    return b;
}

// Video and audio payloads in packets with a PTS on every third; with bApart all the video
// comes first (a stream far ahead of the other in the file), else they alternate.
Bytes SystemStream(const Bytes& video, const Bytes& audio, bool bApart) {
    CStreamBuilder builder;
    builder.Pack(0).SystemHeader(1, 1, {{kVideo, 1, 46}, {kAudio, 0, 32}});
    size_t iVideo = 0;
    size_t iAudio = 0;
    for (ULONGLONG n = 0; iVideo < video.size() || iAudio < audio.size(); ++n) {
        const bool bAudio = iVideo >= video.size() ||
                            (!bApart && iAudio < audio.size() && n % 2 == 1);
        const Bytes& from = bAudio ? audio : video;
        size_t& i = bAudio ? iAudio : iVideo;
        const size_t cb = std::min(kPacketBytes, from.size() - i);
        std::optional<ULONGLONG> llPts;
        if (n % 3 == 0) llPts = n * 90;
        builder.Pack(n * 90).Packet({bAudio ? kAudio : kVideo,
                                     Bytes(from.begin() + static_cast<long>(i),
                                           from.begin() + static_cast<long>(i + cb)),
                                     0, std::nullopt, 0, llPts});
        i += cb;
    }
    builder.EndCode();
    return builder.Data();
}

class CRecordedPackets final : public IPayloadPacketSink {
public:
    HRESULT OnPacket(const PayloadPacket& packet) override {
        packets.push_back(packet);
        return S_OK;
    }
    std::vector<PayloadPacket> packets;
};

bool SamePackets(const std::vector<PayloadPacket>& a, const std::vector<PayloadPacket>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.llBegin == y.llBegin && x.llEnd == y.llEnd && x.llPts == y.llPts &&
               x.uPart == y.uPart;
    });
}

class SystemStreamDemuxTest : public ::testing::Test {
protected:
    void Make(const Bytes& bytes) {
        m_Path = m_Dir.Path() + "/in.mpg";
        std::ofstream file(m_Path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good());
        file.close();
        std::unique_ptr<CInputByteSource> pFile;
        ASSERT_EQ(S_OK, CInputByteSource::Open(m_Path, &pFile));
        ASSERT_EQ(S_OK, ScanSystemStream(pFile.get(), &m_Scan));
        ASSERT_EQ(2u, m_Scan.streams.size());
    }

    // A stream read by a reader of its own, as before the shared read, with its packets.
    Bytes ReadAlone(size_t iStream, std::vector<PayloadPacket>* pPackets) {
        std::unique_ptr<CInputByteSource> pFile;
        EXPECT_EQ(S_OK, CInputByteSource::Open(m_Path, &pFile));
        CRecordedPackets told;
        CStreamPayloadSource source(std::move(pFile), m_Scan.streams[iStream].bStreamId,
                                    std::nullopt, &told);
        Bytes all;
        BYTE buffer[4096];
        for (;;) {
            size_t cb = 0;
            EXPECT_EQ(S_OK, source.Read(buffer, sizeof buffer, &cb));
            if (cb == 0) break;
            all.insert(all.end(), buffer, buffer + cb);
        }
        *pPackets = told.packets;
        return all;
    }

    std::shared_ptr<CSystemStreamDemux> Demux(DemuxOverflow overflow, const DEMUX_BOUNDS& bounds) {
        std::shared_ptr<CSystemStreamDemux> pDemux;
        EXPECT_EQ(S_OK, CSystemStreamDemux::Create(m_Path.c_str(), m_Scan.llInputEnd,
                                                   m_Scan.streams, overflow, &pDemux, bounds));
        return pDemux;
    }

    tarn::testing::ScopedTempDir m_Dir;
    std::string m_Path;
    SystemStreamScan m_Scan;
};

// Reads up to cbStep bytes; false at the end.
bool ReadSome(IByteSource* pSource, size_t cbStep, Bytes* pAll) {
    Bytes buffer(cbStep);
    size_t cb = 0;
    EXPECT_EQ(S_OK, pSource->Read(buffer.data(), buffer.size(), &cb));
    pAll->insert(pAll->end(), buffer.begin(), buffer.begin() + static_cast<long>(cb));
    return cb != 0;
}

struct OrderCase {
    const char* pszName;
    bool bApart;
    // How many bytes of each stream one turn reads: 0 reads that stream only once the other
    // has ended.
    size_t cbVideoTurn;
    size_t cbAudioTurn;
    ULONG nSecondReads;
};

// Small bounds, so that the far-apart stream passes them many times over.
const DEMUX_BOUNDS kSmall{64 * 1024, 256 * 1024};

const OrderCase kOrders[] = {
    {"interleaved, read in turns", false, 8192, 8192, 0},
    // Its end is known only at the file's: the video read on to it passes the bound.
    {"interleaved, audio read first to its end", false, 0, 4096, 1},
    {"video far ahead, audio read first to its end", true, 0, 4096, 1},
    {"video far ahead, read in turns", true, 8192, 8192, 1},
};

TEST_F(SystemStreamDemuxTest, EveryStreamGetsItsPayloadWhateverOrderItIsReadIn) {
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.pszName);
        // Interleaved, the streams end together; apart, the audio is a small tail.
        const Bytes video = Pattern(c.bApart ? 3 << 20 : 3 << 19, 1);
        const Bytes audio = Pattern(c.bApart ? 200 * 1024 : 3 << 19, 2);
        Make(SystemStream(video, audio, c.bApart));
        std::shared_ptr<CSystemStreamDemux> pDemux = Demux(DemuxOverflow::SecondRead, kSmall);
        std::unique_ptr<IByteSource> pVideo;
        std::unique_ptr<IByteSource> pAudio;
        ASSERT_EQ(S_OK, pDemux->OpenStream(0, nullptr, &pVideo));
        ASSERT_EQ(S_OK, pDemux->OpenStream(1, nullptr, &pAudio));
        Bytes gotVideo;
        Bytes gotAudio;
        bool bVideo = true;
        bool bAudio = true;
        // One thread takes both, as the run's one delivering thread does.
        while (bVideo || bAudio) {
            if (bAudio) bAudio = ReadSome(pAudio.get(), c.cbAudioTurn, &gotAudio);
            if (bVideo && (c.cbVideoTurn != 0 || !bAudio)) {
                bVideo = ReadSome(pVideo.get(), c.cbVideoTurn != 0 ? c.cbVideoTurn : 65536,
                                  &gotVideo);
            }
        }
        EXPECT_TRUE(gotVideo == video);
        EXPECT_TRUE(gotAudio == audio);
        EXPECT_EQ(c.nSecondReads, pDemux->SecondReads());
    }
}

TEST_F(SystemStreamDemuxTest, ReadersOnThreadsOfTheirOwnHearOfEveryPacketAsAReaderAloneDoes) {
    Make(SystemStream(Pattern(3 << 20, 3), Pattern(300 * 1024, 4), true));
    std::shared_ptr<CSystemStreamDemux> pDemux = Demux(DemuxOverflow::Wait, kSmall);
    CRecordedPackets told[2];
    Bytes got[2];
    std::unique_ptr<IByteSource> sources[2];
    for (size_t i = 0; i < 2; ++i) ASSERT_EQ(S_OK, pDemux->OpenStream(i, &told[i], &sources[i]));
    std::thread audio([&] {
        while (ReadSome(sources[1].get(), 1000, &got[1])) {
        }
    });
    while (ReadSome(sources[0].get(), 50000, &got[0])) {
    }
    audio.join();
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::vector<PayloadPacket> packets;
        EXPECT_TRUE(got[i] == ReadAlone(i, &packets));
        EXPECT_TRUE(SamePackets(told[i].packets, packets));
        EXPECT_GT(packets.size(), 10u);
    }
    EXPECT_EQ(0u, pDemux->SecondReads());
}

TEST_F(SystemStreamDemuxTest, AStreamNoOneReadsHoldsNothingBack) {
    const Bytes video = Pattern(3 << 20, 5);
    Make(SystemStream(video, Pattern(100 * 1024, 6), false));
    std::shared_ptr<CSystemStreamDemux> pDemux = Demux(DemuxOverflow::Wait, kSmall);
    std::unique_ptr<IByteSource> pVideo;
    ASSERT_EQ(S_OK, pDemux->OpenStream(0, nullptr, &pVideo));
    pDemux->LeaveOut(1);
    Bytes got;
    while (ReadSome(pVideo.get(), 65536, &got)) {
    }
    EXPECT_TRUE(got == video);
}

}  // namespace
}  // namespace tarn::tarnmux
