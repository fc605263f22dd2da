// --verify on hand-built system streams: a stream that carries its input's frames passes, and
// every kind of difference is found and placed; the check that reads behind a writer finds
// what the check of the finished file finds, however the writer's pieces fall.
#include "apps/tarnmux/mux/output_verifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "systemstream/system_stream_parser.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/systemstream/stream_builder.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux {
namespace {

namespace fixtures = tarn::tarnmux::test;

// MPEG-1 Layer II, 48 kHz, 192 kb/s: 576 bytes a frame.
constexpr size_t kFrameBytes = 576;
// Eight frames of 576 bytes make an input of 4608 bytes. The byte counts that the findings below
// must name, such as 4598 and 3304, follow from this total and change with it.
constexpr int kFrames = 8;

// Opening an ofstream this way empties a file that is already there, so cases can write the same
// path again and again. The ASSERT ends only this helper: the test is marked as failed, but the
// caller goes on.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

class OutputVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        // gtest builds a new fixture object for each test, so m_Audio is empty here and ends up
        // holding exactly kFrames frames.
        for (int i = 0; i < kFrames; ++i) {
            fixtures::Append(&m_Audio, fixtures::AudioFrame({}, kFrameBytes, BYTE(i)));
        }
        m_Input = m_Dir.Path() + "/audio.mp2";
        WriteFile(m_Input, m_Audio);
    }

    // A stream with the payload cut at the given points into packets of stream 0xC0, each
    // with a pack of its own; extra packets follow.
    Bytes Stream(const Bytes& payload, const std::vector<size_t>& cuts,
                 const std::vector<TestPacket>& extra = {}, bool bEndCode = true) {
        // The cuts must rise and stay within the payload, as each one ends a packet and begins the
        // next. The payload's size is added as the last end, so no cuts give one packet. Cuts {1,
        // 700, 701, 3000} on 4608 bytes give packets of 1, 699, 1, 2299 and 1608 bytes.
        CStreamBuilder builder;
        builder.Pack(0).SystemHeader(1, 0, {{0xC0, 0, 32}});
        size_t iFrom = 0;
        std::vector<size_t> ends = cuts;
        ends.push_back(payload.size());
        for (size_t iTo : ends) {
            // The first packet shares the pack that was opened for the system header, and each
            // later one opens its own.
            if (iFrom != 0) builder.Pack(iFrom);
            TestPacket packet{0xC0, Bytes(payload.begin() + iFrom, payload.begin() + iTo)};
            builder.Packet(packet);
            iFrom = iTo;
        }
        for (const TestPacket& packet : extra) builder.Pack(0).Packet(packet);
        if (bEndCode) builder.EndCode();
        return builder.Data();
    }

    // Writes the stream to one fixed path, replacing what an earlier call left there, and checks
    // it against the single input, whose frames are expected in stream 0xC0.
    HRESULT Verify(const Bytes& stream, std::string* pFinding) {
        const std::string output = m_Dir.Path() + "/out.mpg";
        WriteFile(output, stream);
        return VerifyOutput(output, {{m_Input, 0xC0}}, pFinding);
    }

    tarn::testing::ScopedTempDir m_Dir;
    Bytes m_Audio;
    std::string m_Input;
};

TEST_F(OutputVerifierTest, PayloadSplitAnywhereMatchesItsInput) {
    std::string finding;
    // None of these cuts is a multiple of 576, so no packet edge inside the payload falls on a
    // frame edge, and two packets hold a single byte. The check must therefore compare bytes in
    // sequence, whatever the packet and frame edges are.
    EXPECT_EQ(S_OK, Verify(Stream(m_Audio, {1, 700, 701, 3000}), &finding)) << finding;
    EXPECT_EQ("", finding);
}

TEST_F(OutputVerifierTest, AChangedByteIsFoundWithItsPayloadAndOutputOffsets) {
    Bytes payload = m_Audio;
    // Flipping one bit is sure to change the byte and leaves the length alone, so the only
    // difference is one of content.
    payload[2000] ^= 0x01;
    const Bytes stream = Stream(payload, {1500});
    SYSTEM_STREAM_REPORT report;
    // The expected file offset comes from parsing the same bytes that Verify writes to disk. It
    // takes in the pack, system and packet headers without the test having to know their sizes.
    ASSERT_EQ(S_OK, ParseSystemStream(stream, {}, &report));
    ASSERT_EQ(2u, report.packets.size());
    // The byte is the 500th of the second packet's payload.
    const ULONGLONG llOffset = report.packets[1].llPayloadOffset + 500;
    std::string finding;
    // S_FALSE is a success code that here means a difference was found. SUCCEEDED would accept it
    // just like S_OK, so these tests compare the exact value.
    EXPECT_EQ(S_FALSE, Verify(stream, &finding));
    EXPECT_NE(finding.find("stream 0xC0"), std::string::npos) << finding;
    EXPECT_NE(finding.find("at payload byte 2000 (output offset " + std::to_string(llOffset) + ")"),
              std::string::npos)
        << finding;
}

// Each row breaks one property of the output: payload missing at the end, payload left over, a
// stream id that belongs to no input, and a stream without its end code. The expected text is a
// fragment, so the rest of the message may change freely.
TEST_F(OutputVerifierTest, MissingExtraAndForeignPayloadAreFound) {
    struct Case {
        const char* pszName;
        Bytes stream;
        const char* pszFinding;
    };
    // 4608 - 10 leaves the 4598 bytes that the finding must name. The longer payload has 4609,
    // which is one more than the input.
    const Bytes shorter(m_Audio.begin(), m_Audio.end() - 10);
    Bytes longer = m_Audio;
    longer.push_back(0x42);
    const Case cases[] = {
        {"short", Stream(shorter, {100}), "holds only 4598 payload bytes"},
        {"long", Stream(longer, {100}), "holds 1 payload bytes more"},
        {"foreign", Stream(m_Audio, {}, {TestPacket{0xE0, Bytes(10, 0x11)}}),
         "stream 0xE0, which no input made"},
        {"no end code", Stream(m_Audio, {}, {}, false), "not a well-formed system stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string finding;
        EXPECT_EQ(S_FALSE, Verify(c.stream, &finding));
        EXPECT_NE(finding.find(c.pszFinding), std::string::npos) << finding;
    }
}

TEST_F(OutputVerifierTest, InterleavedStreamsLongerThanTheReadWindowEachMatchTheirOwnInput) {
    // Two streams of 5.8 MB, in turns of 2000 bytes: the output is read through the window
    // three times over, and each packet goes to its own input.
    constexpr int kLongFrames = 10000;
    // The two streams are built from different values at every index: i and 7i + 3 differ by 6i +
    // 3, which is odd and so never a multiple of 256, even after the cut to a BYTE.
    Bytes first, second;
    for (int i = 0; i < kLongFrames; ++i) {
        fixtures::Append(&first, fixtures::AudioFrame({}, kFrameBytes, BYTE(i)));
        fixtures::Append(&second, fixtures::AudioFrame({}, kFrameBytes, BYTE(i * 7 + 3)));
    }
    const std::string secondInput = m_Dir.Path() + "/second.mp2";
    WriteFile(secondInput, second);
    // The loop runs over the size of first, so secondPayload must be at least as long. Both hold
    // 5,760,000 bytes, which makes 2880 packs, each with one packet of either stream.
    auto interleaved = [&](const Bytes& secondPayload) {
        CStreamBuilder builder;
        builder.Pack(0).SystemHeader(1, 0, {{0xC0, 0, 32}, {0xC1, 0, 32}});
        for (size_t i = 0; i < first.size(); i += 2000) {
            const size_t cb = std::min<size_t>(2000, first.size() - i);
            builder.Pack(i).Packet(
                TestPacket{0xC0, Bytes(first.begin() + i, first.begin() + i + cb)});
            builder.Packet(
                TestPacket{0xC1, Bytes(secondPayload.begin() + i, secondPayload.begin() + i + cb)});
        }
        builder.EndCode();
        return builder.Data();
    };
    const std::string output = m_Dir.Path() + "/out.mpg";
    const std::string firstInput = m_Dir.Path() + "/first.mp2";
    WriteFile(firstInput, first);
    const std::vector<VERIFY_INPUT> inputs = {{firstInput, 0xC0}, {secondInput, 0xC1}};

    std::string finding;
    WriteFile(output, interleaved(second));
    EXPECT_EQ(S_OK, VerifyOutput(output, inputs, &finding)) << finding;

    Bytes changed = second;
    // 5,000,123 is 2500 × 2000 + 123, which gives the packet index and the offset inside the
    // packet used below.
    changed[5'000'123] ^= 0x10;
    const Bytes stream = interleaved(changed);
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(stream, {}, &report));
    // The changed byte's packet: the 2501st of stream 0xC1, 123 bytes in.
    ULONGLONG llOffset = 0;
    int nSeen = 0;
    for (const PACKET_INFO& packet : report.packets) {
        // The counter moves only when the stream id matches, because && skips its right side
        // otherwise. Packets of 0xC0 are therefore not counted, and index 2500 is the 2501st
        // packet of 0xC1.
        if (packet.bStreamId == 0xC1 && nSeen++ == 2500) llOffset = packet.llPayloadOffset + 123;
    }
    // Guards the test itself: it fails if the packet was not found, which would leave 0, or if the
    // changed byte lies within the first 8 MiB. Some 10 MB of payload from both streams comes
    // before it.
    ASSERT_GT(llOffset, 8u << 20);
    WriteFile(output, stream);
    EXPECT_EQ(S_FALSE, VerifyOutput(output, inputs, &finding));
    EXPECT_NE(finding.find("stream 0xC1"), std::string::npos) << finding;
    EXPECT_NE(
        finding.find("at payload byte 5000123 (output offset " + std::to_string(llOffset) + ")"),
        std::string::npos)
        << finding;
}

TEST_F(OutputVerifierTest, AnOutputThatCannotBeReadIsAFailure) {
    std::string finding;
    // The input exists, so the missing output is the only obstacle. The result must be a failure
    // code and not S_FALSE, which would report a difference in an output that was never read.
    EXPECT_TRUE(FAILED(VerifyOutput(m_Dir.Path() + "/absent.mpg", {{m_Input, 0xC0}}, &finding)));
    EXPECT_NE(finding.find("cannot read the output back"), std::string::npos) << finding;
}

TEST_F(OutputVerifierTest, TheBytesASourceTookAreReadBackFromTheirPlacesInTheFile) {
    // The file holds bytes no frame holds (before, between and after the frames): the
    // source's ranges leave them out, and only the frames' bytes are compared.
    const Bytes junk(100, 0x5A);
    // The file is laid out as 100 bytes of junk, four frames at 100 to 2403, 50 bytes of junk,
    // four frames at 2454 to 4757, and 10 bytes of junk. llSecond is therefore 2454.
    const size_t cbHalf = 4 * kFrameBytes;
    Bytes file = junk;
    file.insert(file.end(), m_Audio.begin(), m_Audio.begin() + cbHalf);
    file.insert(file.end(), junk.begin(), junk.begin() + 50);
    file.insert(file.end(), m_Audio.begin() + cbHalf, m_Audio.end());
    file.insert(file.end(), junk.begin(), junk.begin() + 10);
    const LONGLONG llSecond = static_cast<LONGLONG>(100 + cbHalf + 50);
    struct Case {
        const char* pszName;
        size_t iChanged;  // the file byte changed after the run, or SIZE_MAX
        size_t cbFile;    // what is left of the file
        HRESULT hr;
        const char* pszFinding;
    };
    // File byte 2461 is payload byte 2304 + 7 = 2311, since the junk does not count. The cut file
    // keeps 3454 bytes, so the ranges still reach 2304 + 1000 = 3304 payload bytes, and the
    // output's 4608 are 1304 more.
    const Case cases[] = {
        {"as muxed", SIZE_MAX, file.size(), S_OK, ""},
        {"a byte between frames changed", 100 + cbHalf + 20, file.size(), S_OK, ""},
        {"a frame's byte changed", static_cast<size_t>(llSecond) + 7, file.size(), S_FALSE,
         "differs from the input at payload byte 2311 "},
        {"the file cut in its second frames", SIZE_MAX, static_cast<size_t>(llSecond) + 1000,
         S_FALSE, "holds 1304 payload bytes more than the input's 3304"},
    };
    const std::string path = m_Dir.Path() + "/muxed.mp2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Bytes now(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.cbFile));
        if (c.iChanged != SIZE_MAX) now[c.iChanged] ^= 0x01;
        WriteFile(path, now);
        // The ranges describe the file as it was before the change or cut, as if the source had
        // read it earlier. The input holds only a pointer to them, so they must live until
        // VerifyOutput returns.
        CDeliveredRanges ranges;
        // As the source delivers: piece by piece, the pieces of one run of frames adjoining.
        for (size_t i = 0; i < 8; ++i) {
            // Frames 0 to 3 start at 100, 676, 1252 and 1828, and frames 4 to 7 at 2454, 3030,
            // 3606 and 4182. The step over the junk comes between 2404 and 2454.
            const LONGLONG llFrame = i < 4
                                         ? 100 + static_cast<LONGLONG>(i * kFrameBytes)
                                         : llSecond + static_cast<LONGLONG>((i - 4) * kFrameBytes);
            ranges.Add(llFrame, kFrameBytes);
        }
        const std::string output = m_Dir.Path() + "/out.mpg";
        WriteFile(output, Stream(m_Audio, {1000, 3000}));
        VERIFY_INPUT input{path, 0xC0};
        input.pRanges = &ranges;
        std::string finding;
        EXPECT_EQ(c.hr, VerifyOutput(output, {input}, &finding));
        EXPECT_NE(finding.find(c.pszFinding), std::string::npos) << finding;
    }
}

// The payload in packets of 2000 bytes, each in a pack of its own; extra packets follow.
Bytes EvenPackets(const Bytes& payload, const std::vector<TestPacket>& extra = {},
                  bool bEndCode = true) {
    CStreamBuilder builder;
    builder.Pack(0).SystemHeader(1, 0, {{0xC0, 0, 32}});
    for (size_t i = 0; i < payload.size(); i += 2000) {
        const size_t cb = std::min<size_t>(2000, payload.size() - i);
        if (i != 0) builder.Pack(i);
        builder.Packet(TestPacket{0xC0, Bytes(payload.begin() + i, payload.begin() + i + cb)});
    }
    for (const TestPacket& packet : extra) builder.Pack(0).Packet(packet);
    if (bEndCode) builder.EndCode();
    return builder.Data();
}

class OutputFollowerTest : public ::testing::Test {
    // 400 frames are 230,400 bytes, which EvenPackets cuts into 115 packets of 2000 bytes and a
    // last one of 400.
    static constexpr int kFollowedFrames = 400;

protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        for (int i = 0; i < kFollowedFrames; ++i) {
            fixtures::Append(&m_Audio, fixtures::AudioFrame({}, kFrameBytes, BYTE(i)));
        }
        m_Input = m_Dir.Path() + "/audio.mp2";
        WriteFile(m_Input, m_Audio);
    }

    // Writes stream in pieces of cbPiece on a thread of its own, pausing between them, while
    // a follower checks it; the follower's result. With bRanges the input is read back from
    // the places a source gives as it goes, a frame after each piece.
    HRESULT Follow(const Bytes& stream, size_t cbPiece, bool bRanges, std::string* pFinding) {
        const std::string path = m_Dir.Path() + "/followed.mpg";
        // One descriptor serves both the writer and the follower. The writer uses pwrite, which
        // takes its own position and leaves the descriptor's file offset alone.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // ASSERT macros need a function that returns void, so this helper, which returns an
        // HRESULT, uses EXPECT.
        EXPECT_GE(fd, 0);
        // Atomic because the writer thread raises it while the follower's callback may be reading
        // it. It and the ranges are declared before the follower and so outlive it.
        std::atomic<LONGLONG> llWritten{0};
        CDeliveredRanges ranges;
        VERIFY_INPUT input{m_Input, 0xC0};
        if (bRanges) input.pRanges = &ranges;
        COutputFollower follower;
        HRESULT hr = follower.Start(
            fd, {input}, [&] { return llWritten.load(); }, pFinding);
        EXPECT_EQ(S_OK, hr) << *pFinding;
        std::thread writer([&] {
            size_t iFrame = 0;
            for (size_t i = 0; i < stream.size(); i += cbPiece) {
                const size_t cb = std::min(cbPiece, stream.size() - i);
                EXPECT_EQ(static_cast<ssize_t>(cb),
                          pwrite(fd, stream.data() + i, cb, static_cast<off_t>(i)));
                // Raised only after pwrite has returned, so the callback does not announce bytes
                // that are still to be written.
                llWritten.fetch_add(static_cast<LONGLONG>(cb));
                if (iFrame < kFollowedFrames)
                    ranges.Add(LONGLONG(iFrame++ * kFrameBytes), kFrameBytes);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // There can be fewer pieces than frames: a single 3 MiB piece holds the whole stream
            // and adds just one frame. The remaining ranges are added here, and End comes after
            // the last of them.
            for (; iFrame < kFollowedFrames; ++iFrame) {
                ranges.Add(LONGLONG(iFrame * kFrameBytes), kFrameBytes);
            }
            ranges.End();
        });
        writer.join();
        // The join comes first, so the file is complete and the writer has stopped when the final
        // size is given. Finish then yields the verdict, and the descriptor stays open until it
        // has returned.
        follower.WriterDone(static_cast<LONGLONG>(stream.size()));
        hr = follower.Finish(pFinding);
        close(fd);
        return hr;
    }

    tarn::testing::ScopedTempDir m_Dir;
    Bytes m_Audio;
    std::string m_Input;
};

// The check of the finished file serves as the reference: for each stream the follower must give
// the same result and the very same finding text, with every piece size, and with the input both
// parsed and read back through ranges.
TEST_F(OutputFollowerTest, FindsWhatTheCheckOfTheFinishedFileFinds) {
    Bytes changed = m_Audio;
    changed[123'456] ^= 0x01;
    const Bytes shorter(m_Audio.begin(), m_Audio.end() - 10);
    const Bytes whole = EvenPackets(m_Audio);
    Bytes longer = m_Audio;
    longer.push_back(0x42);
    struct Case {
        const char* pszName;
        Bytes stream;
        HRESULT hr;
    };
    const Case cases[] = {
        {"same", whole, S_OK},
        {"changed byte", EvenPackets(changed), S_FALSE},
        {"short", EvenPackets(shorter), S_FALSE},
        {"long", EvenPackets(longer), S_FALSE},
        {"foreign", EvenPackets(m_Audio, {TestPacket{0xE0, Bytes(10, 0x11)}}), S_FALSE},
        {"no end code", EvenPackets(m_Audio, {}, false), S_FALSE},
        {"cut inside a packet", Bytes(whole.begin(), whole.end() - 900), S_FALSE},
    };
    const std::string finished = m_Dir.Path() + "/finished.mpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(finished, c.stream);
        std::string expected;
        ASSERT_EQ(c.hr, VerifyOutput(finished, {{m_Input, 0xC0}}, &expected));
        // Pieces smaller than a packet, about a pack, and larger than the reading window.
        for (const size_t cbPiece : {size_t{700}, size_t{2100}, size_t{3} << 20}) {
            for (const bool bRanges : {false, true}) {
                SCOPED_TRACE(::testing::Message() << cbPiece << (bRanges ? " ranges" : " parsed"));
                std::string finding;
                EXPECT_EQ(c.hr, Follow(c.stream, cbPiece, bRanges, &finding));
                EXPECT_EQ(expected, finding);
            }
        }
    }
}

TEST_F(OutputFollowerTest, AnInputThatCannotBeOpenedAgainIsNamedAtTheStart) {
    const int fd = open(m_Dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    COutputFollower follower;
    std::string finding;
    // The descriptor is open and the callback reports zero bytes, so the failure has to come from
    // the input. It must show up in Start itself, with the file named, before any writer runs.
    EXPECT_TRUE(FAILED(follower.Start(
        fd, {{m_Dir.Path() + "/absent.mp2", 0xC0}}, [] { return LONGLONG{0}; }, &finding)));
    EXPECT_NE(finding.find("absent.mp2"), std::string::npos) << finding;
    close(fd);
}

}  // namespace
}  // namespace tarn::tarnmux
