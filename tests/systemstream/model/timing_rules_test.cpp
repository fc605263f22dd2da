// The timing notes of `tarnmux check` on audio streams built to break one rule each: a pack
// per frame, every frame stamped; a well-timed stream earns no note.
#include "systemstream/model/timing_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "systemstream/system_stream_parser.h"
#include "tests/support/param_name.h"
#include "tests/systemstream/stream_builder.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux {
namespace {

namespace fixtures = tarn::tarnmux::test;

constexpr int kFrames = 10;
constexpr size_t kFrameBytes = 576;      // MPEG-1 Layer II, 48 kHz, 192 kb/s
constexpr ULONGLONG kFrameTicks = 2160;  // 1152 samples at 48 kHz

struct TimingCase {
    const char* pszName;
    ULONGLONG llScrStep = kFrameTicks;
    ULONGLONG llPtsLead = 4000;  // the first PTS after the first SCR
    int iJumpAt = -1;            // from this frame on, PTS (and SCR when bScrJumps) move on
    ULONGLONG llJump = 0;
    bool bScrJumps = false;
    WORD wBuffer1k = 64;  // the STD buffer declared, in units of 1024 bytes
    std::set<std::string> kinds;
    // The frame whose packet (or pack, for SCR notes) the first note of the first kind names.
    int iNotedFrame = -1;
};

const TimingCase kCases[] = {
    {"well timed", kFrameTicks, 4000, -1, 0, false, 64, {}, -1},
    {"PTS 0.8 s apart", kFrameTicks, 4000, 5, 72000, false, 64, {kPtsGapNote}, 5},
    {"SCR and PTS 0.8 s apart",
     kFrameTicks,
     4000,
     5,
     72000,
     true,
     64,
     {kScrGapNote, kPtsGapNote},
     5},
    {"packs closer than mux_rate allows", 10, 4000, -1, 0, false, 64, {kMuxRateNote}, 1},
    {"more frames waiting than the buffer holds",
     100,
     4000,
     -1,
     0,
     false,
     4,
     {kBufferOverflowNote},
     7},
    {"a frame due before its bytes arrive",
     kFrameTicks,
     10,
     -1,
     0,
     false,
     64,
     {kLateAccessUnitNote},
     0},
};

struct BuiltStream {
    Bytes bytes;
    std::vector<ULONGLONG> packOffsets;
    std::vector<ULONGLONG> packetOffsets;
};

BuiltStream Build(const TimingCase& c) {
    BuiltStream built;
    CStreamBuilder builder;
    for (int i = 0; i < kFrames; ++i) {
        const bool bJumped = c.iJumpAt >= 0 && i >= c.iJumpAt;
        const ULONGLONG llScr = i * c.llScrStep + (bJumped && c.bScrJumps ? c.llJump : 0);
        const ULONGLONG llPts = i * kFrameTicks + c.llPtsLead + (bJumped ? c.llJump : 0);
        built.packOffsets.push_back(builder.Offset());
        builder.Pack(llScr);
        if (i == 0) builder.SystemHeader(1, 0, {{0xC0, 1, c.wBuffer1k}});
        built.packetOffsets.push_back(builder.Offset());
        TestPacket packet{0xC0, fixtures::AudioFrame({}, kFrameBytes, BYTE(i))};
        if (i == 0) packet.bStdScale = 1;
        packet.wStdSize = c.wBuffer1k;
        packet.llPts = llPts;
        builder.Packet(packet);
    }
    builder.EndCode();
    built.bytes = builder.Data();
    return built;
}

class TimingRulesTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingRulesTest, NotesEachBrokenRuleWhereItIsBroken) {
    const TimingCase& c = GetParam();
    const BuiltStream built = Build(c);
    SYSTEM_STREAM_REPORT report;
    CTimingModel model;
    ASSERT_EQ(S_OK, ParseSystemStream(built.bytes, {}, &report, &model));
    ASSERT_TRUE(report.IsValid());
    TIMING_NOTES notes;
    ASSERT_EQ(S_OK, model.Finish(&notes));

    std::set<std::string> kinds;
    for (const TIMING_NOTE_COUNT& count : notes.counts) kinds.insert(count.pszKind);
    EXPECT_EQ(c.kinds, kinds);
    if (c.kinds.empty()) return;
    const std::string first = *c.kinds.begin();
    const bool bPackNote = first == kScrGapNote || first == kMuxRateNote;
    const ULONGLONG llExpected =
        bPackNote ? built.packOffsets[c.iNotedFrame] : built.packetOffsets[c.iNotedFrame];
    for (const TIMING_NOTE& note : notes.notes) {
        if (note.pszKind != first) continue;
        // A late unit is placed at its last byte, inside its packet.
        if (first == kLateAccessUnitNote) {
            EXPECT_GT(note.llOffset, llExpected);
            EXPECT_LT(note.llOffset, built.packetOffsets[c.iNotedFrame] + kFrameBytes + 20);
        } else {
            EXPECT_EQ(llExpected, note.llOffset) << note.text;
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimingRulesTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                             return tarn::testing::CaseName(param.param.pszName);
                         });

}  // namespace
}  // namespace tarn::tarnmux
