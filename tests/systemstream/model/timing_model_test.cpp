// The streaming decoder model of `tarnmux check` fed by the system-stream reader, on streams
// built to show the cases a packet at a time makes hard: a start-code prefix or an audio header
// split across packets, a stamp in front of the first access unit, units that wait for a late
// first stamp, and the STD buffer size in force (from the system header, or the last one a
// packet declared). Each case states its notes exactly: offsets, kinds, words and counts.
#include "systemstream/model/timing_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "systemstream/system_stream_parser.h"
#include "systemstream/model/timing_terms.h"
#include "tests/support/param_name.h"
#include "tests/systemstream/stream_builder.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux {
namespace {

namespace fixtures = tarn::tarnmux::test;

constexpr size_t kFrameBytes = 576;        // MPEG-1 Layer II, 48 kHz, 192 kb/s
constexpr ULONGLONG kFrameTicks = 2160;    // 1152 samples at 48 kHz
constexpr ULONGLONG kPictureTicks = 3600;  // 25 pictures a second

struct EXPECTED_NOTE {
    ULONGLONG llOffset;
    std::string kind;
    std::string text;
};

struct BUILT {
    Bytes bytes;
    std::vector<EXPECTED_NOTE> notes;
};

// The packets of the stream as the reader sees them.
SYSTEM_STREAM_REPORT Parsed(const Bytes& bytes) {
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(S_OK, ParseSystemStream(bytes, {}, &report));
    EXPECT_TRUE(report.IsValid());
    return report;
}

// When the byte at llOffset of the packet's pack enters the decoder: from the SCR on at
// mux_rate, the SCR's last byte arriving at the SCR.
double Arrival(const SYSTEM_STREAM_REPORT& report, const PACKET_INFO& packet, ULONGLONG llOffset) {
    const PACK_INFO& pack = report.packs[packet.nPack];
    return double(pack.llScr) + (double(llOffset) - double(pack.llOffset + 9)) * 90000.0 /
                                    double(ULONGLONG{pack.dwMuxRate} * 50);
}

// One pack per packet, SCRs kFrameTicks apart; each packet's payload, stamp and STD fields.
struct AUDIO_PLAN {
    std::vector<Bytes> payloads;
    std::map<size_t, ULONGLONG> pts;  // by packet
    std::map<size_t, std::pair<BYTE, WORD>> stdFields;
    TestEntry bound{0xC0, 1, 64};
};

Bytes BuildAudio(const AUDIO_PLAN& plan) {
    CStreamBuilder builder;
    for (size_t i = 0; i < plan.payloads.size(); ++i) {
        builder.Pack(i * kFrameTicks);
        if (i == 0) builder.SystemHeader(1, 0, {plan.bound});
        TestPacket packet{0xC0, plan.payloads[i]};
        if (auto it = plan.stdFields.find(i); it != plan.stdFields.end()) {
            packet.bStdScale = it->second.first;
            packet.wStdSize = it->second.second;
        }
        if (auto it = plan.pts.find(i); it != plan.pts.end()) packet.llPts = it->second;
        builder.Packet(packet);
    }
    builder.EndCode();
    return builder.Data();
}

std::vector<Bytes> Frames(int n) {
    std::vector<Bytes> frames;
    for (int i = 0; i < n; ++i) frames.push_back(fixtures::AudioFrame({}, kFrameBytes, BYTE(i)));
    return frames;
}

// The late note of units that lie one in each of the packets from iFirstPacket on (each
// ending at the packet's end, or at ends[i] payload bytes into it), decoded from dFirst on by
// dStep.
EXPECTED_NOTE LateNote(const SYSTEM_STREAM_REPORT& report, BYTE bStreamId,
                       const std::vector<std::pair<size_t, ULONGLONG>>& lastBytes, double dFirst,
                       double dStep) {
    EXPECTED_NOTE note{0, "late_access_unit", ""};
    int nLate = 0;
    for (size_t i = 0; i < lastBytes.size(); ++i) {
        const PACKET_INFO& packet = report.packets[lastBytes[i].first];
        const ULONGLONG llLast = packet.llPayloadOffset + lastBytes[i].second;
        const double dComplete = Arrival(report, packet, llLast);
        const double dDecode = dFirst + dStep * double(i);
        if (dComplete <= dDecode + 0.5) continue;
        if (nLate++ == 0) {
            note.llOffset = llLast;
            note.text = NoteWords(
                "stream 0x%02X: access unit %zu is complete at %.6f s, after its decoding time "
                "%.6f s",
                bStreamId, i, dComplete / 90000.0, dDecode / 90000.0);
        }
    }
    note.text += NoteWords(" (%d units late in all)", nLate);
    return note;
}

// Frames whose last byte ends packets iFrom on.
std::vector<std::pair<size_t, ULONGLONG>> FrameEnds(size_t iFrom, size_t n) {
    std::vector<std::pair<size_t, ULONGLONG>> ends;
    for (size_t i = 0; i < n; ++i) ends.push_back({iFrom + i, kFrameBytes - 1});
    return ends;
}

BUILT LateFirstStamp() {
    AUDIO_PLAN plan;
    plan.payloads = Frames(6);
    // Only the fourth frame is stamped: the three before it count back from it.
    plan.pts[3] = 3 * kFrameTicks + 10;
    BUILT built{BuildAudio(plan), {}};
    const SYSTEM_STREAM_REPORT report = Parsed(built.bytes);
    built.notes.push_back(LateNote(report, 0xC0, FrameEnds(0, 6), 10, kFrameTicks));
    return built;
}

BUILT StampBeforeTheFirstFrame() {
    AUDIO_PLAN plan;
    plan.payloads = Frames(6);
    // The stamped packet in front holds no frame: its stamp goes to none.
    plan.payloads.insert(plan.payloads.begin(), Bytes(100, 0x00));
    plan.pts[0] = 50000;
    plan.pts[3] = 2 * kFrameTicks + 10;
    BUILT built{BuildAudio(plan), {}};
    const SYSTEM_STREAM_REPORT report = Parsed(built.bytes);
    built.notes.push_back(LateNote(report, 0xC0, FrameEnds(1, 6), 10, kFrameTicks));
    return built;
}

// Frames decoded long after they arrive: none leaves the buffer.
AUDIO_PLAN HeldFrames() {
    AUDIO_PLAN plan;
    plan.payloads = Frames(6);
    for (size_t i = 0; i < 6; ++i) plan.pts[i] = 900000 + i * kFrameTicks;
    return plan;
}

EXPECTED_NOTE OverflowNote(const SYSTEM_STREAM_REPORT& report, size_t iPacket, ULONGLONG cbBuffer,
                           ULONGLONG cbHeld, int nOver) {
    const PACKET_INFO& packet = report.packets[iPacket];
    const double dEnd =
        Arrival(report, packet, packet.llPayloadOffset + packet.cbPayload - 1) / 90000.0;
    return {packet.llOffset, "buffer_overflow",
            NoteWords("stream 0xC0: the STD buffer of %llu bytes overflows: it holds %llu bytes "
                      "when this packet's last byte arrives at %.6f s (%d packets over it in all)",
                      static_cast<unsigned long long>(cbBuffer),
                      static_cast<unsigned long long>(cbHeld), dEnd, nOver)};
}

BUILT BufferFromSystemHeader() {
    AUDIO_PLAN plan = HeldFrames();
    plan.bound = {0xC0, 1, 1};  // 1024 bytes, and no packet declares a size
    BUILT built{BuildAudio(plan), {}};
    const SYSTEM_STREAM_REPORT report = Parsed(built.bytes);
    // Two frames are over 1024 bytes, and so are all after them.
    built.notes.push_back(OverflowNote(report, 1, 1024, 2 * kFrameBytes, 5));
    return built;
}

BUILT BufferDeclaredAgain() {
    AUDIO_PLAN plan = HeldFrames();
    plan.stdFields[0] = {1, 1};  // 1024 bytes
    plan.stdFields[2] = {1, 2};  // 2048 bytes from the third packet on
    BUILT built{BuildAudio(plan), {}};
    const SYSTEM_STREAM_REPORT report = Parsed(built.bytes);
    // Over 1024 at the second packet, within 2048 at the third (1728), over it from the fourth.
    built.notes.push_back(OverflowNote(report, 1, 1024, 2 * kFrameBytes, 4));
    return built;
}

// Pictures in packets cut two bytes into the next picture's start code prefix, so that each
// picture's end is seen only in the packet after the one holding its last byte. A buffer of
// 128 bytes holds no whole picture: it overflows unless each leaves in the packet that
// completes it.
BUILT SplitPrefix() {
    Bytes video = fixtures::SequenceHeader();
    fixtures::Append(&video, fixtures::GopHeader(true));
    std::vector<size_t> begins = {0};
    fixtures::Append(&video, fixtures::Picture(0, 1, 200));
    for (unsigned uRef = 1; uRef < 5; ++uRef) {
        begins.push_back(video.size());
        fixtures::Append(&video, fixtures::Picture(uRef, 2, 200));
    }
    CStreamBuilder builder;
    std::vector<std::pair<size_t, ULONGLONG>> lastBytes;
    for (size_t i = 0; i < begins.size(); ++i) {
        const size_t from = i == 0 ? 0 : begins[i] + 2;
        const size_t to = i + 1 < begins.size() ? begins[i + 1] + 2 : video.size();
        builder.Pack(i * kPictureTicks);
        TestPacket packet{0xE0, Bytes(video.begin() + from, video.begin() + to)};
        if (i == 0) {
            packet.bStdScale = 0;
            packet.wStdSize = 1;
            packet.llPts = 1;
        }
        builder.Packet(packet);
        // The picture's last byte is the one before the next prefix: two before the packet's end.
        lastBytes.push_back({i, to - from - (i + 1 < begins.size() ? 3 : 1)});
    }
    builder.EndCode();
    BUILT built{builder.Data(), {}};
    const SYSTEM_STREAM_REPORT report = Parsed(built.bytes);
    built.notes.push_back(LateNote(report, 0xE0, lastBytes, 1, kPictureTicks));
    return built;
}

// Frames in packets cut one, two and three bytes into the next frame's header, in turn.
BUILT SplitAudioHeader() {
    Bytes audio;
    for (const Bytes& frame : Frames(6)) fixtures::Append(&audio, frame);
    AUDIO_PLAN plan;
    std::vector<std::pair<size_t, ULONGLONG>> lastBytes;
    size_t from = 0;
    for (size_t i = 0; i < 6; ++i) {
        const size_t to = i + 1 < 6 ? (i + 1) * kFrameBytes + 1 + i % 3 : audio.size();
        plan.payloads.emplace_back(audio.begin() + from, audio.begin() + to);
        lastBytes.push_back({i, (i + 1) * kFrameBytes - 1 - from});
        from = to;
    }
    plan.pts[0] = 10;
    BUILT built{BuildAudio(plan), {}};
    const SYSTEM_STREAM_REPORT report = Parsed(built.bytes);
    built.notes.push_back(LateNote(report, 0xC0, lastBytes, 10, kFrameTicks));
    return built;
}

struct ModelCase {
    const char* pszName;
    std::function<BUILT()> build;
};

const ModelCase kCases[] = {
    {"frames before a late first stamp count back from it", LateFirstStamp},
    {"a stamp in front of the first frame goes to none", StampBeforeTheFirstFrame},
    {"the buffer size from the system header", BufferFromSystemHeader},
    {"a buffer size declared again holds from its packet on", BufferDeclaredAgain},
    {"a start code prefix split across packets ends the picture before it", SplitPrefix},
    {"an audio header split across packets", SplitAudioHeader},
};

class TimingModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(TimingModelTest, NotesAreExactlyTheStandardsModel) {
    const BUILT built = GetParam().build();
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bRecordPacks = false;
    options.bRecordPackets = false;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    CTimingModel model;
    ASSERT_EQ(S_OK, ParseSystemStream(built.bytes, options, &report, &model));
    TIMING_NOTES notes;
    ASSERT_EQ(S_OK, model.Finish(&notes));

    ASSERT_EQ(built.notes.size(), notes.notes.size());
    ASSERT_EQ(built.notes.size(), notes.counts.size());
    ULONGLONG nFound = 0;
    for (size_t i = 0; i < built.notes.size(); ++i) {
        EXPECT_EQ(built.notes[i].llOffset, notes.notes[i].llOffset) << i;
        EXPECT_EQ(built.notes[i].kind, notes.notes[i].pszKind) << i;
        EXPECT_EQ(built.notes[i].text, notes.notes[i].text) << i;
        EXPECT_EQ(built.notes[i].kind, notes.counts[i].pszKind) << i;
        // The counts are of what was found, as the words say: "(5 units late in all)".
        const std::string& text = built.notes[i].text;
        const size_t at = text.rfind(" (");
        const ULONGLONG nSaid = at != std::string::npos && text.ends_with(" in all)")
                                    ? std::stoull(text.substr(at + 2))
                                    : 1;
        EXPECT_EQ(nSaid, notes.counts[i].nCount) << i;
        EXPECT_EQ(nSaid, notes.notes[i].nFound) << i;
        nFound += nSaid;
    }
    EXPECT_EQ(nFound, notes.nNotes);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimingModelTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                             return tarn::testing::CaseName(param.param.pszName);
                         });

}  // namespace
}  // namespace tarn::tarnmux
