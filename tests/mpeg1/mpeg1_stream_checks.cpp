#include "tests/mpeg1/mpeg1_stream_checks.h"

#include <algorithm>
#include <sstream>

#include "apps/systemstream/system_stream_parser.h"

namespace mpeg1_test {

namespace {

constexpr DWORD kMaxPayload = 61440;
constexpr DWORD kRate = 14062;  // units of 50 bytes per second
constexpr ULONGLONG kClockMask = 0x1FFFFFFFFull;

bool IsAudioId(BYTE bId) { return bId >= 0xC0 && bId <= 0xDF; }

// STD buffer units: 128 bytes for audio (scale 0), 1024 bytes otherwise (scale 1).
WORD StdSizeOf(BYTE bId, DWORD cbBuffer) {
    const ULONGLONG units =
        IsAudioId(bId) ? (ULONGLONG{cbBuffer} + 127) / 128 : (ULONGLONG{cbBuffer} + 1023) / 1024;
    return static_cast<WORD>(std::min<ULONGLONG>(units, 8191));
}

// 33-bit clock values of the test streams are small; the top bit marks a negative time.
LONGLONG SignedClock(ULONGLONG v) {
    return (v & 0x100000000ull) ? static_cast<LONGLONG>(v) - (1ll << 33) : static_cast<LONGLONG>(v);
}

class CFindings {
public:
    template <class... T>
    void Add(const T&... parts) {
        if (++m_nFindings > 20) return;
        (m_text << ... << parts);
        m_text << "\n";
    }
    testing::AssertionResult Result() const {
        if (m_nFindings == 0) return testing::AssertionSuccess();
        return testing::AssertionFailure() << m_nFindings << " finding(s):\n" << m_text.str();
    }

private:
    int m_nFindings = 0;
    std::ostringstream m_text;
};

void CheckSystemHeader(const SYSTEM_STREAM_REPORT& report,
                       const std::vector<ExpectedStream>& expected, CFindings* pFindings) {
    if (report.packs.empty()) {
        pFindings->Add("no pack");
        return;
    }
    for (size_t i = 1; i < report.packs.size(); ++i) {
        if (report.packs[i].systemHeader) pFindings->Add("system header again in pack ", i);
    }
    if (!report.packs[0].systemHeader) {
        pFindings->Add("no system header after the first pack header");
        return;
    }
    const SYSTEM_HEADER_INFO& header = *report.packs[0].systemHeader;
    const auto nAudio =
        std::count_if(expected.begin(), expected.end(),
                      [](const ExpectedStream& s) { return IsAudioId(s.bStreamId); });
    const auto nVideo = static_cast<long>(expected.size()) - nAudio;
    if (header.dwRateBound != kRate) pFindings->Add("rate_bound ", header.dwRateBound);
    if (header.nAudioBound != nAudio) pFindings->Add("audio_bound ", int{header.nAudioBound});
    if (header.nVideoBound != nVideo) pFindings->Add("video_bound ", int{header.nVideoBound});
    if (!header.bFixed || header.bCsps || !header.bAudioLock || !header.bVideoLock) {
        pFindings->Add("system header flags: fixed ", header.bFixed, " CSPS ", header.bCsps,
                       " locks ", header.bAudioLock, header.bVideoLock);
    }
    if (header.bReservedByte != 0xFF) pFindings->Add("reserved byte ", int{header.bReservedByte});
    if (header.cbHeaderLength != 6 + 3 * expected.size()) {
        pFindings->Add("header_length ", header.cbHeaderLength);
    }
    std::vector<SYSTEM_HEADER_STREAM> wanted;
    for (const ExpectedStream& s : expected) {
        wanted.push_back({s.bStreamId, static_cast<BYTE>(IsAudioId(s.bStreamId) ? 0 : 1),
                          StdSizeOf(s.bStreamId, s.cbBufferSize)});
    }
    if (header.streams != wanted) pFindings->Add("system header stream entries differ");
}

void CheckPackets(const SYSTEM_STREAM_REPORT& report, const std::vector<ExpectedStream>& expected,
                  CFindings* pFindings) {
    if (report.packets.size() != report.packs.size()) {
        pFindings->Add(report.packs.size(), " packs hold ", report.packets.size(), " packets");
    }
    std::vector<PacketTimes> times(expected.size());
    LONGLONG llScr = 0;
    for (size_t i = 0; i < report.packets.size(); ++i) {
        const PACKET_INFO& packet = report.packets[i];
        if (packet.nPack != i) pFindings->Add("packet ", i, " is in pack ", packet.nPack);
        const auto it =
            std::find_if(expected.begin(), expected.end(),
                         [&](const ExpectedStream& s) { return s.bStreamId == packet.bStreamId; });
        if (it == expected.end()) {
            pFindings->Add("packet ", i, " of unexpected stream 0x", std::hex,
                           int{packet.bStreamId}, std::dec);
            continue;
        }
        if (packet.nStuffingBytes != 0) pFindings->Add("packet ", i, " has stuffing");
        if (packet.cbPayload > kMaxPayload) pFindings->Add("packet ", i, " payload too long");
        if (!packet.bStdScale || *packet.bStdScale != (IsAudioId(packet.bStreamId) ? 0 : 1) ||
            packet.wStdSize != StdSizeOf(packet.bStreamId, it->cbBufferSize)) {
            pFindings->Add("packet ", i, " STD fields differ");
        }
        if (packet.llPts.has_value() != packet.llDts.has_value() ||
            (packet.llPts && *packet.llPts != *packet.llDts)) {
            pFindings->Add("packet ", i, " does not carry PTS = DTS");
        }
        const ULONGLONG cbHeaderRest = packet.llPts ? 12 : 3;
        if (packet.cbPacketLength != packet.cbPayload + cbHeaderRest) {
            pFindings->Add("packet ", i, " packet_length ", packet.cbPacketLength);
        }
        if (packet.llPts) llScr = std::max(llScr, SignedClock(*packet.llPts));
        if (i < report.packs.size() &&
            report.packs[i].llScr != (static_cast<ULONGLONG>(llScr) & kClockMask)) {
            pFindings->Add("pack ", i, " SCR ", report.packs[i].llScr, ", expected ", llScr);
        }
        if (i < report.packs.size() && report.packs[i].dwMuxRate != kRate) {
            pFindings->Add("pack ", i, " mux_rate ", report.packs[i].dwMuxRate);
        }
        times[it - expected.begin()].push_back(
            packet.llPts ? std::optional<LONGLONG>(SignedClock(*packet.llPts)) : std::nullopt);
    }
    for (size_t s = 0; s < expected.size(); ++s) {
        if (expected[s].packetTimes && *expected[s].packetTimes != times[s]) {
            std::ostringstream got;
            for (const auto& t : times[s]) got << (t ? std::to_string(*t) : "-") << " ";
            pFindings->Add("stream 0x", std::hex, int{expected[s].bStreamId}, std::dec,
                           " packet times: ", got.str());
        }
    }
}

}  // namespace

ExpectedStream ExpectFromScript(BYTE bStreamId, DWORD cbBufferSize, const SourceScript& script) {
    ExpectedStream stream{bStreamId, cbBufferSize, {}, PacketTimes{}};
    REFERENCE_TIME rtCurrent = 0;
    for (const SourceStep& step : script) {
        if (step.kind != SourceStep::Kind::Sample || step.bytes.empty()) continue;
        stream.payload.insert(stream.payload.end(), step.bytes.begin(), step.bytes.end());
        const REFERENCE_TIME rtStart = step.bTimeValid ? step.rtStart : rtCurrent;
        const REFERENCE_TIME rtStop = step.bTimeValid && step.bStopValid ? step.rtStop : rtStart;
        const size_t nBlocks = (step.bytes.size() + kMaxPayload - 1) / kMaxPayload;
        for (size_t b = 0; b < nBlocks; ++b) {
            stream.packetTimes->push_back(b == 0 && step.bSyncPoint
                                              ? std::optional<LONGLONG>(Clock90k(rtStart))
                                              : std::nullopt);
        }
        rtCurrent = rtStop;
    }
    return stream;
}

testing::AssertionResult CheckMpeg1Stream(std::span<const BYTE> stream,
                                          const std::vector<ExpectedStream>& expected,
                                          SYSTEM_STREAM_REPORT* pReport) {
    SYSTEM_STREAM_REPORT report;
    const HRESULT hr = ParseSystemStream(stream, SYSTEM_STREAM_PARSE_OPTIONS{}, &report);
    if (hr != S_OK) return testing::AssertionFailure() << "the reader failed: " << hr;

    CFindings findings;
    for (const STREAM_VIOLATION& v : report.violations) {
        findings.Add("at ", v.llOffset, ": ", v.message);
    }
    if (!report.llEndCodeOffset || *report.llEndCodeOffset + 4 != stream.size()) {
        findings.Add("the end code is not the last 4 bytes");
    }
    CheckSystemHeader(report, expected, &findings);
    CheckPackets(report, expected, &findings);
    for (const ExpectedStream& s : expected) {
        const STREAM_PAYLOAD_INFO* pFound = report.FindStream(s.bStreamId);
        const Bytes none;
        const Bytes& payload = pFound != nullptr ? pFound->payload : none;
        if (payload != s.payload) {
            findings.Add("stream 0x", std::hex, int{s.bStreamId}, std::dec, ": ", payload.size(),
                         " payload bytes differ from the ", s.payload.size(), " sent");
        }
    }
    if (pReport != nullptr) *pReport = std::move(report);
    return findings.Result();
}

testing::AssertionResult JoinOutputSamples(const std::vector<ReceivedSample>& samples,
                                           Bytes* pStream) {
    pStream->clear();
    CFindings findings;
    for (size_t i = 0; i < samples.size(); ++i) {
        const ReceivedSample& s = samples[i];
        const auto llPos = static_cast<REFERENCE_TIME>(pStream->size());
        if (s.hrTime != S_OK || s.rtStart != llPos ||
            s.rtStop != llPos + static_cast<REFERENCE_TIME>(s.bytes.size())) {
            findings.Add("sample ", i, " stamped ", s.rtStart, "-", s.rtStop, " at position ",
                         llPos, " with ", s.bytes.size(), " bytes");
        }
        if (s.bSyncPoint || s.bDiscontinuity || s.bPreroll) {
            findings.Add("sample ", i, " carries flags");
        }
        pStream->insert(pStream->end(), s.bytes.begin(), s.bytes.end());
    }
    return findings.Result();
}

}  // namespace mpeg1_test
