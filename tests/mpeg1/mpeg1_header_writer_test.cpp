/*
 * Checks, byte for byte, the MPEG-1 pack, system and packet headers and the end code that
 * CMpeg1HeaderWriter pushes into a byte sink. A test gives the writer a sink and a stream list,
 * calls its write methods and compares the collected bytes with literal arrays. The list supplies
 * the system header's entries, while a packet header is built from the entry passed in the call.
 * The writer remembers whether the system header has gone out, so the order of pack headers and
 * OnStartStreaming decides what is expected. The last tests make one push fail and check where the
 * writer stops.
 */
#include "MPEGMux/mpeg1/mpeg1_header_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/mpeg1/vector_byte_sink.h"

namespace {

using Bytes = std::vector<BYTE>;

// Serves a fixed list in the order given, which is also the order of the entries in the expected
// system headers. The counts are computed from the same entries, so they cannot disagree with
// them.
class CTestStreamList : public IMpeg1StreamList {
public:
    explicit CTestStreamList(std::vector<MPEG1_STREAM_ENTRY> streams)
        : m_Streams(std::move(streams)) {}
    virtual ~CTestStreamList() = default;

    int GetAudioStreamCount() const override { return Count(Mpeg1StreamKind::Audio); }
    int GetVideoStreamCount() const override { return Count(Mpeg1StreamKind::Video); }
    bool GetStream(int nIndex, MPEG1_STREAM_ENTRY* pEntry) const override {
        if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_Streams.size()) {
            return false;
        }
        *pEntry = m_Streams[nIndex];
        return true;
    }

private:
    int Count(Mpeg1StreamKind kind) const {
        int n = 0;
        for (const auto& s : m_Streams) {
            n += s.kind == kind ? 1 : 0;
        }
        return n;
    }
    std::vector<MPEG1_STREAM_ENTRY> m_Streams;
};

// Accepts bytes until the nFailAt-th push (counting from 1), which fails with m_hrFailure;
// later pushes succeed again, so a retry can be watched.
class CFailingByteSink : public CVectorByteSink {
public:
    CFailingByteSink(int nFailAt, HRESULT hrFailure) : m_nFailAt(nFailAt), m_hrFailure(hrFailure) {}

    HRESULT AppendBytes(const BYTE* pbData, LONG cbData) override {
        ++m_nCalls;
        // Equality makes a single call fail. The refused push stores nothing, and the counter
        // keeps rising through Clear, so a retry on the same sink succeeds.
        if (m_nCalls == m_nFailAt) {
            return m_hrFailure;
        }
        return CVectorByteSink::AppendBytes(pbData, cbData);
    }
    int Calls() const { return m_nCalls; }

private:
    const int m_nFailAt;
    const HRESULT m_hrFailure;
    int m_nCalls = 0;
};

// Buffer sizes reach the headers in units of 128 bytes for audio and 1024 for the other kinds:
// 4096 / 128 = 32 (0x20) here, 65536 / 1024 = 64 (0x40) for the video stream.
const MPEG1_STREAM_ENTRY kAudio0 = {0xC0, Mpeg1StreamKind::Audio, 4096};
const MPEG1_STREAM_ENTRY kVideo0 = {0xE0, Mpeg1StreamKind::Video, 65536};
const MPEG1_STREAM_ENTRY kLine21 = {-1, Mpeg1StreamKind::Other, 4096};

// Thirty bytes for time 0. The system header's length, 0x0C, is 6 fixed bytes plus 3 for each of
// the two streams; 0x06 and 0xE1 carry the bounds of one audio and one video stream.
const Bytes kFirstPackHeaders = {
    0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x6D, 0xDD,  // pack header
    0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x6D, 0xDD, 0x06, 0xE1, 0xFF,  // system header
    0xC0, 0xC0, 0x20,                                                        // audio entry
    0xE0, 0xE0, 0x40,                                                        // video entry
};
// 0x07DC is 2012: the payload plus 2 bytes of STD size and two 5-byte stamps, a PTS (from 0x31)
// and a DTS (from 0x11) of the same time.
const Bytes kVideoPacketHeaderAtZero = {
    0x00, 0x00, 0x01, 0xE0, 0x07, 0xDC, 0x60, 0x40,  // 2000-byte payload, STD 64 kB
    0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01,
};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Mpeg1HeaderWriter, FirstPackOfAudioAndVideoStream) {
    CTestStreamList streams({kAudio0, kVideo0});
    CVectorByteSink sink;
    CMpeg1HeaderWriter writer(&sink, &streams);
    writer.OnStartStreaming();

    const REFERENCE_TIME rtBlock = 0;
    ASSERT_EQ(writer.WritePackHeader(rtBlock), S_OK);
    ASSERT_EQ(writer.WritePacketHeader(kVideo0, 2000, &rtBlock), S_OK);
    const Bytes payload(2000, 0x5A);
    // The payload goes straight to the sink, since the writer produces only headers; 30 + 18 +
    // 2000 bytes make a pack of exactly 2048.
    ASSERT_EQ(sink.AppendBytes(payload.data(), static_cast<LONG>(payload.size())), S_OK);

    EXPECT_EQ(sink.Bytes(), Concat(Concat(kFirstPackHeaders, kVideoPacketHeaderAtZero), payload));
    EXPECT_EQ(sink.Bytes().size(), 2048u);
    EXPECT_TRUE(writer.IsSystemHeaderWritten());
}

TEST(Mpeg1HeaderWriter, OneSecondTimeStamps) {
    CTestStreamList streams({kAudio0});
    CVectorByteSink sink;
    CMpeg1HeaderWriter writer(&sink, &streams);
    const REFERENCE_TIME rtSecond = 10'000'000;
    // The first pack header also brings out the system header, even without OnStartStreaming;
    // clearing the sink afterwards leaves only the bytes under test.
    ASSERT_EQ(writer.WritePackHeader(rtSecond), S_OK);
    sink.Clear();
    ASSERT_EQ(writer.WritePackHeader(rtSecond), S_OK);
    ASSERT_EQ(writer.WritePacketHeader(kAudio0, 417, &rtSecond), S_OK);
    // One second is 90000 ticks, or 2 * 32768 + 191 * 128 + 16. With a marker bit appended, 2 and
    // 16 become 0x05 and 0x21, and 191 is the 0xBF between them, in SCR, PTS and DTS alike.
    EXPECT_EQ(sink.Bytes(), (Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x05, 0xBF, 0x21, 0x80,
                                   0x6D, 0xDD, 0x00, 0x00, 0x01, 0xC0, 0x01, 0xAD, 0x40, 0x20,
                                   0x31, 0x00, 0x05, 0xBF, 0x21, 0x11, 0x00, 0x05, 0xBF, 0x21}));
}

TEST(Mpeg1HeaderWriter, AudioOnlySystemHeaderIsFifteenBytes) {
    CTestStreamList streams({kAudio0});
    CVectorByteSink sink;
    CMpeg1HeaderWriter writer(&sink, &streams);
    ASSERT_EQ(writer.WritePackHeader(0), S_OK);
    // The system header has 6 bytes of start code and length, then the 9 that the length counts: 6
    // fixed and one 3-byte entry. With no video the bound byte is 0xE0.
    ASSERT_EQ(sink.Bytes().size(), 12u + 15u);
    EXPECT_EQ(Bytes(sink.Bytes().begin() + 12, sink.Bytes().end()),
              (Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x6D, 0xDD, 0x06, 0xE0, 0xFF, 0xC0,
                     0xC0, 0x20}));
}

TEST(Mpeg1HeaderWriter, SystemHeaderOncePerRunAndOnlyAudioVideoEntries) {
    // Two audio streams, an unwritten stream between them and a video stream.
    const MPEG1_STREAM_ENTRY audio1 = {0xC1, Mpeg1StreamKind::Audio, 1};
    CTestStreamList streams({kAudio0, kLine21, audio1, kVideo0});
    CVectorByteSink sink;
    CMpeg1HeaderWriter writer(&sink, &streams);

    ASSERT_EQ(writer.WritePackHeader(0), S_OK);
    // The length 0x0F counts 6 fixed bytes and three entries, 0x0A holds an audio bound of 2, and
    // the 1-byte buffer of stream 0xC1 rounds up to one unit.
    const Bytes systemHeader = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0F, 0x80, 0x6D, 0xDD, 0x0A, 0xE1,
                                0xFF, 0xC0, 0xC0, 0x20, 0xC1, 0xC0, 0x01, 0xE0, 0xE0, 0x40};
    EXPECT_EQ(Bytes(sink.Bytes().begin() + 12, sink.Bytes().end()), systemHeader);

    sink.Clear();
    // 1112 * 9 / 1000 is 10.008, cut to 10 ticks, so the last SCR byte is 10 * 2 + 1 = 0x15.
    ASSERT_EQ(writer.WritePackHeader(1112), S_OK);
    EXPECT_EQ(sink.Bytes(),
              (Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x15, 0x80, 0x6D, 0xDD}));

    // A new run writes the system header again.
    sink.Clear();
    writer.OnStartStreaming();
    EXPECT_FALSE(writer.IsSystemHeaderWritten());
    ASSERT_EQ(writer.WritePackHeader(0), S_OK);
    EXPECT_EQ(sink.Bytes().size(), 12u + systemHeader.size());
}

struct PacketCase {
    const char* pszName;
    MPEG1_STREAM_ENTRY stream;
    DWORD cbPayload;
    bool bTimed;
    REFERENCE_TIME rt;
    Bytes expected;
};

TEST(Mpeg1HeaderWriter, PacketHeaders) {
    const MPEG1_STREAM_ENTRY other = {0xE1, Mpeg1StreamKind::Other, 2048};
    // Untimed lengths are payload + 3 and timed ones payload + 12, so 61440 gives 0xF00C. The
    // negative time is cut towards zero to -10 ticks and wraps in 33 bits, ending in 0xED.
    // 2'000'000 / 128 is more than the 13-bit size field holds, so it stays at 8191.
    const PacketCase cases[] = {
        {"untimed video",
         kVideo0,
         1,
         false,
         0,
         {0x00, 0x00, 0x01, 0xE0, 0x00, 0x04, 0x60, 0x40, 0x0F}},
        {"untimed audio",
         kAudio0,
         100,
         false,
         0,
         {0x00, 0x00, 0x01, 0xC0, 0x00, 0x67, 0x40, 0x20, 0x0F}},
        {"other kinds use the video form",
         other,
         0,
         false,
         0,
         {0x00, 0x00, 0x01, 0xE1, 0x00, 0x03, 0x60, 0x02, 0x0F}},
        {"largest payload",
         kVideo0,
         61440,
         true,
         0,
         {0x00, 0x00, 0x01, 0xE0, 0xF0, 0x0C, 0x60, 0x40, 0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00,
          0x01, 0x00, 0x01}},
        {"negative time",
         kAudio0,
         0,
         true,
         -1112,
         {0x00, 0x00, 0x01, 0xC0, 0x00, 0x0C, 0x40, 0x20, 0x3F, 0xFF, 0xFF, 0xFF, 0xED, 0x1F, 0xFF,
          0xFF, 0xFF, 0xED}},
        {"capped STD size",
         {0xC3, Mpeg1StreamKind::Audio, 2'000'000},
         5,
         false,
         0,
         {0x00, 0x00, 0x01, 0xC3, 0x00, 0x08, 0x5F, 0xFF, 0x0F}},
    };
    CTestStreamList streams({});
    for (const auto& c : cases) {
        CVectorByteSink sink;
        CMpeg1HeaderWriter writer(&sink, &streams);
        EXPECT_EQ(writer.WritePacketHeader(c.stream, c.cbPayload, c.bTimed ? &c.rt : nullptr), S_OK)
            << c.pszName;
        EXPECT_EQ(sink.Bytes(), c.expected) << c.pszName;
    }
}

TEST(Mpeg1HeaderWriter, RefusesPayloadAboveLimitWithoutWriting) {
    CTestStreamList streams({kVideo0});
    CVectorByteSink sink;
    CMpeg1HeaderWriter writer(&sink, &streams);
    // One byte above the largest payload in the case table. The check has to come before the first
    // push, or part of a header would be left in the sink.
    EXPECT_EQ(writer.WritePacketHeader(kVideo0, 61441, nullptr), E_INVALIDARG);
    EXPECT_TRUE(sink.Bytes().empty());
}

TEST(Mpeg1HeaderWriter, EndCode) {
    CTestStreamList streams({});
    CVectorByteSink sink;
    CMpeg1HeaderWriter writer(&sink, &streams);
    ASSERT_EQ(writer.WriteEndCode(), S_OK);
    EXPECT_EQ(sink.Bytes(), (Bytes{0x00, 0x00, 0x01, 0xB9}));
}

constexpr HRESULT kSinkFailure = HResult(0x80070070);

// A failure at the N-th byte of the first pack's headers stops the writer at once, keeps the
// bytes before it, and leaves the system header to be written again after the next pack header.
TEST(Mpeg1HeaderWriter, FailingSinkStopsAtOnceAndSystemHeaderIsRetried) {
    // Positions around the edges of the parts: 12 ends the pack header, 13 starts the system
    // header, 25 and 28 start the two stream entries and 30 is the last byte.
    const int failAt[] = {1, 4, 5, 9, 12, 13, 16, 17, 22, 24, 25, 27, 28, 30};
    for (const int n : failAt) {
        SCOPED_TRACE(n);
        CTestStreamList streams({kAudio0, kVideo0});
        CFailingByteSink sink(n, kSinkFailure);
        CMpeg1HeaderWriter writer(&sink, &streams);
        writer.OnStartStreaming();

        EXPECT_EQ(writer.WritePackHeader(0), kSinkFailure);
        // Call counts match byte positions only because the writer pushes its headers one byte at
        // a time; joining pushes would break these expectations.
        EXPECT_EQ(sink.Calls(), n);
        EXPECT_EQ(sink.Bytes(),
                  Bytes(kFirstPackHeaders.begin(), kFirstPackHeaders.begin() + n - 1));
        EXPECT_FALSE(writer.IsSystemHeaderWritten());

        sink.Clear();
        EXPECT_EQ(writer.WritePackHeader(0), S_OK);
        EXPECT_EQ(sink.Bytes(), kFirstPackHeaders);
        EXPECT_TRUE(writer.IsSystemHeaderWritten());
    }
}

TEST(Mpeg1HeaderWriter, FailingSinkStopsPacketHeaderAndEndCode) {
    for (int n = 1; n <= static_cast<int>(kVideoPacketHeaderAtZero.size()); ++n) {
        SCOPED_TRACE(n);
        CTestStreamList streams({kVideo0});
        CFailingByteSink sink(n, kSinkFailure);
        CMpeg1HeaderWriter writer(&sink, &streams);
        const REFERENCE_TIME rt = 0;
        EXPECT_EQ(writer.WritePacketHeader(kVideo0, 2000, &rt), kSinkFailure);
        EXPECT_EQ(sink.Calls(), n);
        EXPECT_EQ(sink.Bytes(), Bytes(kVideoPacketHeaderAtZero.begin(),
                                      kVideoPacketHeaderAtZero.begin() + n - 1));
    }
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        CTestStreamList streams({});
        CFailingByteSink sink(n, kSinkFailure);
        CMpeg1HeaderWriter writer(&sink, &streams);
        EXPECT_EQ(writer.WriteEndCode(), kSinkFailure);
        EXPECT_EQ(sink.Calls(), n);
    }
}

}  // namespace
