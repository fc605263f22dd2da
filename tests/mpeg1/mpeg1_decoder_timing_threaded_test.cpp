// CMpeg1Mux's own timing interface, and what decoder timing writes: packs paced at the mux
// rate it declares, a time stamp on every unit, a DTS where the sample's media time says the
// unit is decoded before it is shown, and every payload byte in order.
#include <chrono>
#include <map>
#include <thread>

#include "systemstream/system_stream_parser.h"
#include "server/mpeg1mux_timing.h"
#include "tests/mpeg1/mpeg1_graph_support.h"

namespace mpeg1_test {
namespace {

constexpr REFERENCE_TIME kSecond = 10'000'000;
constexpr REFERENCE_TIME kPicture = kSecond / 25;
constexpr REFERENCE_TIME kAudioFrame = 240'000;  // 1152 samples at 48 kHz

LONGLONG Clock(REFERENCE_TIME rt) { return rt * 9 / 1000; }

struct UNIT {
    Bytes bytes;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtDecode;
};

// Pictures in coded order I0 P3 B1 B2 P6 B4 B5 ...: an anchor is decoded one picture period
// after the anchor before it is shown, a B-picture when it is shown.
std::vector<UNIT> CodedPictures(int nPictures) {
    std::vector<UNIT> units;
    REFERENCE_TIME rtPreviousAnchor = -kPicture;
    for (int n = 0; n < nPictures; ++n) {
        const int nDisplay = n == 0 ? 0 : (n % 3 == 1 ? n + 2 : n - 1);
        const bool bAnchor = n == 0 || n % 3 == 1;
        const REFERENCE_TIME rtStart = nDisplay * kPicture;
        const REFERENCE_TIME rtDecode = bAnchor ? rtPreviousAnchor : rtStart;
        if (bAnchor) rtPreviousAnchor = rtStart;
        units.push_back({Pattern(n == 0 ? 9000 : bAnchor ? 3000 : 1200, n), rtStart, rtDecode});
    }
    return units;
}

SourceScript Script(const std::vector<UNIT>& units, REFERENCE_TIME rtDuration) {
    SourceScript script;
    for (const UNIT& unit : units) {
        SourceStep step = SourceStep::Sample(unit.bytes, unit.rtStart, unit.rtStart + rtDuration);
        if (unit.rtDecode != unit.rtStart) {
            step.bMediaTimeValid = true;
            step.rtMediaStart = unit.rtDecode;
        }
        script.push_back(std::move(step));
    }
    return script;
}

class Mpeg1DecoderTimingTest : public Mpeg1GraphTest {
protected:
    TComPtr<ITarnMpeg1MuxTiming> Timing() {
        TComPtr<ITarnMpeg1MuxTiming> timing;
        EXPECT_EQ(S_OK, m_Mux->QueryInterface(IID_ITarnMpeg1MuxTiming, timing.OutVoid()));
        return timing;
    }
};

TEST_F(Mpeg1DecoderTimingTest, TheTimingIsBlockUntilSetAndChangesOnlyWhileStopped) {
    TComPtr<ITarnMpeg1MuxTiming> timing = Timing();
    ASSERT_TRUE(timing);
    DWORD dwTiming = 99, dwRate = 99;
    EXPECT_EQ(S_OK, timing->GetTiming(&dwTiming));
    EXPECT_EQ(DWORD{TARN_MPEG1MUX_TIMING_BLOCK}, dwTiming);
    EXPECT_EQ(S_OK, timing->GetMuxRate(&dwRate));
    EXPECT_EQ(0u, dwRate);
    EXPECT_EQ(E_POINTER, timing->GetTiming(nullptr));
    EXPECT_EQ(E_INVALIDARG, timing->SetTiming(2));
    EXPECT_EQ(E_INVALIDARG, timing->SetMuxRate(kTarnMpeg1MuxMaxRateBytes + 1));
    EXPECT_EQ(S_OK, timing->SetMuxRate(kTarnMpeg1MuxMaxRateBytes));

    AddSource(MEDIATYPE_Audio, Script({{Pattern(400, 1), 0, 0}}, kAudioFrame));
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Pause());
    EXPECT_EQ(VFW_E_NOT_STOPPED, timing->SetTiming(TARN_MPEG1MUX_TIMING_DECODER));
    EXPECT_EQ(VFW_E_NOT_STOPPED, timing->SetMuxRate(0));
    EXPECT_EQ(S_OK, timing->GetTiming(&dwTiming));
    EXPECT_EQ(DWORD{TARN_MPEG1MUX_TIMING_BLOCK}, dwTiming);
    ASSERT_EQ(S_OK, m_Control->Stop());
    EXPECT_EQ(S_OK, timing->SetTiming(TARN_MPEG1MUX_TIMING_DECODER));
    EXPECT_EQ(S_OK, timing->GetTiming(&dwTiming));
    EXPECT_EQ(DWORD{TARN_MPEG1MUX_TIMING_DECODER}, dwTiming);
}

TEST_F(Mpeg1DecoderTimingTest, PacksArePacedAndEveryUnitIsStampedWithItsDecodingTime) {
    ASSERT_EQ(S_OK, Timing()->SetTiming(TARN_MPEG1MUX_TIMING_DECODER));
    const std::vector<UNIT> pictures = CodedPictures(31);
    std::vector<UNIT> frames;
    for (int i = 0; i < 55; ++i) frames.push_back({Pattern(576, 100 + i), i * kAudioFrame, i * kAudioFrame});
    AddSource(MEDIATYPE_Video, Script(pictures, kPicture));
    AddSource(MEDIATYPE_Audio, Script(frames, kAudioFrame));
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(stream, {}, &report));
    ASSERT_TRUE(report.IsValid());
    ASSERT_TRUE(report.firstSystemHeader);
    const DWORD dwRate = report.firstSystemHeader->dwRateBound;
    for (size_t i = 0; i < report.packs.size(); ++i) {
        const PACK_INFO& pack = report.packs[i];
        EXPECT_EQ(dwRate, pack.dwMuxRate);
        const ULONGLONG llEnd = i + 1 < report.packs.size() ? report.packs[i + 1].llOffset
                                                            : *report.llEndCodeOffset;
        EXPECT_LE(llEnd - pack.llOffset, 2048u) << "pack " << i;
        if (i + 1 < report.packs.size()) {
            // The next pack's SCR leaves this pack's bytes their time at the mux rate.
            const double dNeeded = double(llEnd - pack.llOffset) * 90000 / (dwRate * 50.0);
            EXPECT_GE(double(report.packs[i + 1].llScr - pack.llScr) + 1, dNeeded) << "pack " << i;
            EXPECT_LE(report.packs[i + 1].llScr - pack.llScr, 63000u) << "pack " << i;
        }
    }

    // Per stream: its stamps in order and its payload.
    std::map<BYTE, std::vector<std::pair<ULONGLONG, std::optional<ULONGLONG>>>> stamps;
    std::map<BYTE, Bytes> payloads;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.llPts) stamps[packet.bStreamId].push_back({*packet.llPts, packet.llDts});
        payloads[packet.bStreamId].insert(payloads[packet.bStreamId].end(),
                                          stream.begin() + packet.llPayloadOffset,
                                          stream.begin() + packet.llPayloadOffset + packet.cbPayload);
    }
    auto expectStream = [&](BYTE bId, const std::vector<UNIT>& units) -> LONGLONG {
        EXPECT_EQ(units.size(), stamps[bId].size()) << std::hex << int(bId);
        if (units.size() != stamps[bId].size()) return 0;
        Bytes expected;
        // One delay for every stream: the written stamp less the unit's own time is the same.
        const LONGLONG llDelay = LONGLONG(stamps[bId][0].first) - Clock(units[0].rtStart);
        for (size_t i = 0; i < units.size(); ++i) {
            const auto& [llPts, llDts] = stamps[bId][i];
            EXPECT_EQ(Clock(units[i].rtStart) + llDelay, LONGLONG(llPts)) << i;
            if (units[i].rtDecode == units[i].rtStart) {
                EXPECT_FALSE(llDts) << i;
            } else {
                EXPECT_TRUE(llDts) << i;
                if (llDts) {
                    EXPECT_EQ(Clock(units[i].rtDecode) + llDelay, LONGLONG(*llDts)) << i;
                }
            }
            expected.insert(expected.end(), units[i].bytes.begin(), units[i].bytes.end());
        }
        EXPECT_EQ(expected, payloads[bId]);
        return llDelay;
    };
    const LONGLONG llVideoDelay = expectStream(0xE0, pictures);
    const LONGLONG llAudioDelay = expectStream(0xC0, frames);
    EXPECT_EQ(llVideoDelay, llAudioDelay);
    // The first decoding time comes after the first packs have had their time to arrive.
    EXPECT_GT(llVideoDelay - Clock(kPicture), 0);
}

// Two seconds without a sample: the clock goes on in packs of padding (a packet of stream 0xBE
// holding only its 0x0F header byte), never more than 0.7 s apart, and no byte is lost.
TEST_F(Mpeg1DecoderTimingTest, AGapInTheSamplesIsBridgedByPaddingPacks) {
    ASSERT_EQ(S_OK, Timing()->SetTiming(TARN_MPEG1MUX_TIMING_DECODER));
    std::vector<UNIT> frames;
    for (int i = 0; i < 20; ++i) {
        const REFERENCE_TIME rt = i * kAudioFrame + (i >= 10 ? 2 * kSecond : 0);
        frames.push_back({Pattern(576, i), rt, rt});
    }
    AddSource(MEDIATYPE_Audio, Script(frames, kAudioFrame));
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(stream, {}, &report));
    ASSERT_TRUE(report.IsValid());
    int nPadding = 0;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId != 0xBE) continue;
        ++nPadding;
        EXPECT_EQ(1u, packet.cbPacketLength);
    }
    EXPECT_GE(nPadding, 2);
    for (size_t i = 1; i < report.packs.size(); ++i) {
        EXPECT_LE(report.packs[i].llScr - report.packs[i - 1].llScr, 63000u) << "pack " << i;
    }
    Bytes payload;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId != 0xC0) continue;
        payload.insert(payload.end(), stream.begin() + packet.llPayloadOffset,
                       stream.begin() + packet.llPayloadOffset + packet.cbPayload);
    }
    Bytes expected;
    for (const UNIT& frame : frames) expected.insert(expected.end(), frame.bytes.begin(), frame.bytes.end());
    EXPECT_EQ(expected, payload);
}

// A video block half written when its stream is flushed: the next block is written whole. The
// video's third picture does not fit its buffer before the first is decoded, so the audio frame
// goes before its rest, and then the writer waits for the audio's next frame.
TEST_F(Mpeg1DecoderTimingTest, AFlushOfAHalfWrittenBlockLeavesTheNextBlockWhole) {
    ASSERT_EQ(S_OK, Timing()->SetTiming(TARN_MPEG1MUX_TIMING_DECODER));
    std::vector<Bytes> pictures;
    SourceScript video;
    for (int i = 0; i < 3; ++i) {
        pictures.push_back(Pattern(61000, 10 + i));
        video.push_back(SourceStep::Sample(pictures.back(), i * kPicture, (i + 1) * kPicture));
    }
    video.push_back(SourceStep::GateStep());
    video.push_back(SourceStep::FlushStep());
    const Bytes after = Pattern(3000, 20);
    video.push_back(SourceStep::Sample(after, 4 * kPicture, 5 * kPicture));
    SourceScript audio;
    audio.push_back(SourceStep::GateStep());
    audio.push_back(SourceStep::Sample(Pattern(576, 1), kSecond, kSecond + kAudioFrame));
    audio.push_back(SourceStep::GateStep());
    audio.push_back(SourceStep::Sample(Pattern(576, 2), kSecond + kAudioFrame, kSecond + 2 * kAudioFrame));
    CPushSourceFilter* pVideo = AddSource(MEDIATYPE_Video, video);
    CPushSourceFilter* pAudio = AddSource(MEDIATYPE_Audio, audio);
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(pVideo->Pin()->WaitAtGate(kWaitMs));
    ASSERT_TRUE(pAudio->Pin()->WaitAtGate(kWaitMs));
    pAudio->Pin()->OpenGate();
    // The audio frame is delivered (its Receive, which writes, has returned).
    for (int i = 0; i < 1000 && pAudio->Pin()->SamplesDelivered() < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1, pAudio->Pin()->SamplesDelivered());
    pVideo->Pin()->OpenGate();
    ASSERT_TRUE(pVideo->Pin()->WaitUntilFinished(kWaitMs));
    pAudio->Pin()->OpenGate();
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    Bytes stream;
    ASSERT_TRUE(JoinOutputSamples(m_Sink->Pin()->Samples(), &stream));

    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(stream, {}, &report));
    ASSERT_TRUE(report.IsValid());
    Bytes payload;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.bStreamId != 0xE0) continue;
        payload.insert(payload.end(), stream.begin() + packet.llPayloadOffset,
                       stream.begin() + packet.llPayloadOffset + packet.cbPayload);
    }
    // The first two pictures, a part of the third, the picture after the flush whole.
    Bytes before = pictures[0];
    before.insert(before.end(), pictures[1].begin(), pictures[1].end());
    ASSERT_GT(payload.size(), before.size() + after.size());
    const size_t cbThird = payload.size() - before.size() - after.size();
    ASSERT_GT(cbThird, 0u);
    ASSERT_LT(cbThird, pictures[2].size()) << "the third picture was not cut by the flush";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), payload.begin()));
    EXPECT_TRUE(std::equal(pictures[2].begin(), pictures[2].begin() + long(cbThird),
                           payload.begin() + long(before.size())));
    EXPECT_TRUE(std::equal(after.begin(), after.end(), payload.end() - long(after.size())));
}

// B-pictures stamped with their presentation times alone come before they are shown in coded
// order, so their times go back without a flush: they are written as the source stamped them,
// one delay added to every one.
TEST_F(Mpeg1DecoderTimingTest, PresentationTimesInCodedOrderAreKeptAsStamped) {
    ASSERT_EQ(S_OK, Timing()->SetTiming(TARN_MPEG1MUX_TIMING_DECODER));
    std::vector<UNIT> pictures = CodedPictures(24);
    for (UNIT& picture : pictures) picture.rtDecode = picture.rtStart;
    AddSource(MEDIATYPE_Video, Script(pictures, kPicture));
    const Bytes stream = RunToEnd();

    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(stream, {}, &report));
    ASSERT_TRUE(report.IsValid());
    std::vector<ULONGLONG> stamps;
    for (const PACKET_INFO& packet : report.packets) {
        if (packet.llPts) stamps.push_back(*packet.llPts);
    }
    ASSERT_EQ(pictures.size(), stamps.size());
    const LONGLONG llDelay = LONGLONG(stamps[0]) - Clock(pictures[0].rtStart);
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(Clock(pictures[i].rtStart) + llDelay, LONGLONG(stamps[i])) << i;
    }
}

// A seek: both streams are flushed and start a new segment whose times begin at 0 again. The
// new units are decoded after everything shown before the flush, each stream's stamps only go
// on, no unit is stamped before its pack arrives, and the streams keep the offset between them
// that the source gave (the audio begins a frame after the video in both segments).
TEST_F(Mpeg1DecoderTimingTest, TimesThatGoBackAfterASeekContinueTheClock) {
    ASSERT_EQ(S_OK, Timing()->SetTiming(TARN_MPEG1MUX_TIMING_DECODER));
    const std::vector<UNIT> pictures = CodedPictures(30);
    std::vector<UNIT> frames;
    for (int i = 0; i < 45; ++i) {
        const REFERENCE_TIME rt = (i + 1) * kAudioFrame;
        frames.push_back({Pattern(576, 100 + i), rt, rt});
    }
    auto segment = [](const std::vector<UNIT>& units, REFERENCE_TIME rtDuration) {
        SourceScript script = Script(units, rtDuration);
        script.push_back(SourceStep::GateStep());
        SourceScript again = Script(units, rtDuration);
        script.insert(script.end(), again.begin(), again.end());
        return script;
    };
    CPushSourceFilter* pVideo = AddSource(MEDIATYPE_Video, segment(pictures, kPicture));
    CPushSourceFilter* pAudio = AddSource(MEDIATYPE_Audio, segment(frames, kAudioFrame));
    ASSERT_EQ(S_OK, ConnectOutput());
    ASSERT_EQ(S_OK, m_Control->Run());
    // Every stream is flushed before any delivers again, as a seek flushes them all first.
    for (CPushSourceFilter* pSource : {pVideo, pAudio}) {
        ASSERT_TRUE(pSource->Pin()->WaitAtGate(kWaitMs));
    }
    for (CPushSourceFilter* pSource : {pVideo, pAudio}) {
        ASSERT_EQ(S_OK, pSource->Pin()->InjectFlush());
        ASSERT_EQ(S_OK, pSource->Pin()->InjectNewSegment(0, 100 * kSecond, 1.0));
    }
    for (CPushSourceFilter* pSource : {pVideo, pAudio}) pSource->Pin()->OpenGate();
    ASSERT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
    Bytes stream;
    ASSERT_TRUE(JoinOutputSamples(m_Sink->Pin()->Samples(), &stream));

    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(S_OK, ParseSystemStream(stream, {}, &report));
    ASSERT_TRUE(report.IsValid());
    std::map<BYTE, std::vector<ULONGLONG>> decodes, presentations;
    for (const PACKET_INFO& packet : report.packets) {
        if (!packet.llPts) continue;
        const ULONGLONG llDecode = packet.llDts ? *packet.llDts : *packet.llPts;
        EXPECT_GT(llDecode, report.packs[packet.nPack].llScr) << "packet at " << packet.llOffset;
        decodes[packet.bStreamId].push_back(llDecode);
        presentations[packet.bStreamId].push_back(*packet.llPts);
    }
    // Each unit whole before the flush or after it (the flush came when the writer waited for
    // the next segment); the units of the second segment are all there.
    for (const auto& [bId, units] : {std::pair<BYTE, size_t>{0xE0, pictures.size()},
                                     std::pair<BYTE, size_t>{0xC0, frames.size()}}) {
        SCOPED_TRACE(int(bId));
        const std::vector<ULONGLONG>& times = decodes[bId];
        ASSERT_GT(times.size(), units);
        for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << i;
    }
    // The second segment's first units: after every presentation of the first, a frame apart.
    const size_t iVideo = decodes[0xE0].size() - pictures.size();
    const size_t iAudio = decodes[0xC0].size() - frames.size();
    ULONGLONG llShownBefore = 0;
    for (size_t i = 0; i < iVideo; ++i) {
        llShownBefore = std::max<ULONGLONG>(llShownBefore, presentations[0xE0][i] + Clock(kPicture));
    }
    for (size_t i = 0; i < iAudio; ++i) {
        llShownBefore =
            std::max<ULONGLONG>(llShownBefore, presentations[0xC0][i] + Clock(kAudioFrame));
    }
    EXPECT_GE(decodes[0xE0][iVideo], llShownBefore);
    EXPECT_EQ(LONGLONG(presentations[0xC0][iAudio]) - LONGLONG(presentations[0xE0][iVideo]),
              Clock(kAudioFrame));
}

}  // namespace
}  // namespace mpeg1_test
