/*
 * Checks the bytes of an MPEG-1 system stream against what a test expects and returns the
 * differences as text, empty when there are none. CheckSystemStream has the bytes parsed into a
 * report, then runs the CStreamCheck methods over it; they share one CFindings, which gathers a
 * line for each difference. Expectations left unset are skipped, and StreamsOnly builds a set that
 * asks for little more than well-formed packs and known stream ids. The methods do not depend on
 * each other, so their order decides just the order of the findings.
 */
#include "tests/support/system_stream_check.h"

#include <algorithm>
#include <sstream>

#include "systemstream/system_stream_parser.h"

namespace tarn::testing {

namespace {

constexpr ULONGLONG kMaxPayload = 61440;
// Equals 703,100 bytes per second. Both the mux_rate of a pack and the rate_bound of the system
// header must have this value under the writer rules.
constexpr DWORD kRate = 14062;  // units of 50 bytes per second
constexpr ULONGLONG kClockMask = 0x1FFFFFFFFull;
constexpr int kMaxFindings = 20;

bool IsAudioId(BYTE bId) { return bId >= 0xC0 && bId <= 0xDF; }

// STD buffer units: 128 bytes for audio (scale 0), 1024 bytes otherwise (scale 1).
WORD StdSizeOf(BYTE bId, DWORD cbBuffer) {
    // Rounds up to whole units: 4097 bytes give 33 audio units or 5 units of 1024. The sum is made
    // in 64 bits so that a size near the DWORD maximum cannot wrap, and the result is capped at
    // 8191, the largest value of the 13-bit field.
    const ULONGLONG units =
        IsAudioId(bId) ? (ULONGLONG{cbBuffer} + 127) / 128 : (ULONGLONG{cbBuffer} + 1023) / 1024;
    return static_cast<WORD>(std::min<ULONGLONG>(units, 8191));
}

// 33-bit clock values of the test streams are small; the top bit marks a negative time.
LONGLONG SignedClock(ULONGLONG v) {
    // Subtracting 2^33 undoes the wrap of a negative time: 0x1FFFFFFFF becomes -1.
    return (v & 0x100000000ull) ? static_cast<LONGLONG>(v) - (1ll << 33) : static_cast<LONGLONG>(v);
}

// Recognises the violations a cut causes by how the parser's message begins, so a change of that
// wording has to be made here as well.
bool IsCutShort(const STREAM_VIOLATION& v) {
    return v.message.rfind("truncated", 0) == 0 || v.message.rfind("missing end code", 0) == 0;
}

// Keeps the first 20 findings and merely counts the rest, so a badly broken stream does not flood
// the test output. With 23 findings the text ends in "3 more".
class CFindings {
public:
    template <class... T>
    void Add(const T&... parts) {
        if (++m_nFindings > kMaxFindings) return;
        (m_Text << ... << parts);
        m_Text << "\n";
    }
    std::string Text() const {
        if (m_nFindings <= kMaxFindings) return m_Text.str();
        return m_Text.str() + std::to_string(m_nFindings - kMaxFindings) + " more\n";
    }

private:
    int m_nFindings = 0;
    std::ostringstream m_Text;
};

// Holds references to the report, the expectations and the findings, so all three must outlive it
// and the report must not be moved from while checks remain.
class CStreamCheck {
public:
    CStreamCheck(const SYSTEM_STREAM_REPORT& report, const STREAM_EXPECTATIONS& expected,
                 CFindings* pFindings)
        : m_Report(report), m_Expected(expected), m_Findings(*pFindings) {}

    void CheckViolations(size_t cbStream) {
        const bool bEnded = m_Report.llEndCodeOffset.has_value();
        const bool bMayBeCut = m_Expected.end == StreamEnd::MayBeCut;
        for (size_t i = 0; i < m_Report.violations.size(); ++i) {
            const STREAM_VIOLATION& v = m_Report.violations[i];
            // The report's total can exceed the violations it lists. The last one listed counts as
            // the last of the stream when the two numbers agree.
            const bool bLast = i + 1 == m_Report.violations.size() && m_Report.nViolations == i + 1;
            // A cut excuses a single violation: the final one, when it speaks of a cut and no end
            // code was found. Anything earlier is reported even for a stream that may be cut.
            if (bLast && !bEnded && bMayBeCut && IsCutShort(v)) continue;
            m_Findings.Add("at ", v.llOffset, ": ", v.message);
        }
        // The end code takes 4 bytes, so in a 1000-byte stream it must start at 996. Testing
        // bEnded first keeps the empty optional from being read.
        if (!bMayBeCut && (!bEnded || *m_Report.llEndCodeOffset + 4 != cbStream)) {
            m_Findings.Add("the end code is not the last 4 bytes");
        }
    }

    void CheckPacks() {
        const bool bEnded = m_Report.llEndCodeOffset.has_value();
        const size_t nPacks = m_Report.packs.size();
        const size_t nPackets = m_Report.packets.size();
        // A cut stream may end inside the packet of its last pack.
        if (nPackets != nPacks && !(nPackets + 1 == nPacks && !bEnded)) {
            m_Findings.Add(nPacks, " packs hold ", nPackets, " packets");
        }
        for (size_t i = 0; i < nPacks; ++i) {
            // The system header belongs in pack 0 and nowhere else, so its presence must equal i
            // == 0. A mismatch means "lacks" for pack 0 and "repeats" for a later one.
            if (m_Report.packs[i].systemHeader.has_value() != (i == 0)) {
                m_Findings.Add("pack ", i, i == 0 ? " lacks" : " repeats", " the system header");
            }
            if (m_Expected.bWriterRules && m_Report.packs[i].dwMuxRate != kRate) {
                m_Findings.Add("pack ", i, " mux_rate ", m_Report.packs[i].dwMuxRate);
            }
        }
    }

    void CheckSystemHeader() {
        // A missing header in pack 0 is already reported by CheckPacks, so there is no second
        // finding for it here.
        if (!m_Expected.bWriterRules || m_Report.packs.empty() || !m_Report.packs[0].systemHeader) {
            return;
        }
        const SYSTEM_HEADER_INFO& header = *m_Report.packs[0].systemHeader;
        const auto& streams = m_Expected.streams;
        const auto nAudio = std::count_if(streams.begin(), streams.end(),
                                          [](const auto& s) { return IsAudioId(s.bStreamId); });
        // Every expected stream whose id is not an audio id counts as video.
        const auto nVideo = static_cast<long>(streams.size()) - nAudio;
        if (header.dwRateBound != kRate) m_Findings.Add("rate_bound ", header.dwRateBound);
        if (header.nAudioBound != nAudio) m_Findings.Add("audio_bound ", int{header.nAudioBound});
        if (header.nVideoBound != nVideo) m_Findings.Add("video_bound ", int{header.nVideoBound});
        if (!header.bFixed || header.bCsps || !header.bAudioLock || !header.bVideoLock) {
            m_Findings.Add("system header flags: fixed ", header.bFixed, " CSPS ", header.bCsps,
                           " locks ", header.bAudioLock, header.bVideoLock);
        }
        if (header.bReservedByte != 0xFF) {
            m_Findings.Add("reserved byte ", int{header.bReservedByte});
        }
        // Six fixed bytes and three for each stream entry: two streams make 12.
        if (header.cbHeaderLength != 6 + 3 * streams.size()) {
            m_Findings.Add("header_length ", header.cbHeaderLength);
        }
        CheckSystemHeaderEntries(header);
    }

    void CheckPackets() {
        // One list for each expected stream, in the same order as m_Expected.streams.
        std::vector<PacketTimes> times(m_Expected.streams.size());
        LONGLONG llScr = 0;
        for (size_t i = 0; i < m_Report.packets.size(); ++i) {
            const PACKET_INFO& packet = m_Report.packets[i];
            if (packet.nPack != i) m_Findings.Add("packet ", i, " is in pack ", packet.nPack);
            if (packet.cbPayload > kMaxPayload) {
                m_Findings.Add("packet ", i, " holds ", packet.cbPayload, " payload bytes");
            }
            const EXPECTED_STREAM* pStream = Find(packet.bStreamId);
            if (pStream == nullptr) {
                m_Findings.Add("packet ", i, " of unexpected stream ", int{packet.bStreamId});
                // A packet of an unknown stream has no list to go into. Its PTS is also kept out
                // of the running SCR, and the SCR of its pack is not compared.
                continue;
            }
            if (m_Expected.bWriterRules) CheckPacketFields(i, packet);
            CheckStdFields(i, packet, *pStream);
            // The expected SCR is the highest PTS so far, starting from 0. PTS values 900, 3000,
            // 1500 call for SCRs 900, 3000, 3000; a packet without a PTS repeats the previous
            // value, and a negative PTS at the start gives 0.
            if (packet.llPts) llScr = std::max(llScr, SignedClock(*packet.llPts));
            if (m_Expected.bScrFollowsPts && i < m_Report.packs.size() &&
                m_Report.packs[i].llScr != (static_cast<ULONGLONG>(llScr) & kClockMask)) {
                m_Findings.Add("pack ", i, " SCR ", m_Report.packs[i].llScr, ", expected ", llScr);
            }
            // The pointer difference is the stream's index, which works because Find returns an
            // element of that same vector. A packet without a PTS adds an empty entry, so the list
            // keeps one entry per packet.
            times[pStream - m_Expected.streams.data()].push_back(
                packet.llPts ? std::optional<LONGLONG>(SignedClock(*packet.llPts)) : std::nullopt);
        }
        CheckPacketTimes(times);
    }

    void CheckPayloads() {
        for (const EXPECTED_STREAM& s : m_Expected.streams) {
            if (!s.payload) continue;
            const STREAM_PAYLOAD_INFO* pFound = m_Report.FindStream(s.bStreamId);
            const std::vector<BYTE> none;
            // A stream absent from the report is compared as an empty payload, so it passes if the
            // test sent no bytes on it.
            const std::vector<BYTE>& payload = pFound != nullptr ? pFound->payload : none;
            if (payload != *s.payload) {
                m_Findings.Add("stream ", int{s.bStreamId}, ": ", payload.size(),
                               " payload bytes differ from the ", s.payload->size(), " sent");
            }
        }
    }

private:
    const EXPECTED_STREAM* Find(BYTE bStreamId) const {
        for (const EXPECTED_STREAM& s : m_Expected.streams) {
            if (s.bStreamId == bStreamId) return &s;
        }
        return nullptr;
    }

    // Entries must match in number and order as well as content, the order being that of the
    // expected streams.
    void CheckSystemHeaderEntries(const SYSTEM_HEADER_INFO& header) {
        bool bSizesKnown = true;
        std::vector<SYSTEM_HEADER_STREAM> wanted;
        for (const EXPECTED_STREAM& s : m_Expected.streams) {
            bSizesKnown = bSizesKnown && s.cbBufferSize.has_value();
            wanted.push_back({s.bStreamId, static_cast<BYTE>(IsAudioId(s.bStreamId) ? 0 : 1),
                              StdSizeOf(s.bStreamId, s.cbBufferSize.value_or(0))});
        }
        std::vector<SYSTEM_HEADER_STREAM> got = header.streams;
        // If the buffer size of even one stream is unknown, the sizes are blanked in both lists
        // for all streams; ids and scales are still compared.
        if (!bSizesKnown) {
            for (auto* pList : {&wanted, &got}) {
                for (SYSTEM_HEADER_STREAM& entry : *pList) entry.wBoundSize = 0;
            }
        }
        if (got != wanted) m_Findings.Add("system header stream entries differ");
    }

    void CheckPacketFields(size_t i, const PACKET_INFO& packet) {
        if (packet.nStuffingBytes != 0) m_Findings.Add("packet ", i, " has stuffing");
        // Comparing presence first makes it safe to read the DTS whenever there is a PTS.
        if (packet.llPts.has_value() != packet.llDts.has_value() ||
            (packet.llPts && *packet.llPts != *packet.llDts)) {
            m_Findings.Add("packet ", i, " does not carry PTS = DTS");
        }
        // The length counts what follows the length field: 2 bytes of STD fields, then 5 each for
        // PTS and DTS, or a single byte when there are no times. With a PTS, 1000 payload bytes
        // make a packet_length of 1012.
        const ULONGLONG cbHeaderRest = packet.llPts ? 12 : 3;
        if (packet.cbPacketLength != packet.cbPayload + cbHeaderRest) {
            m_Findings.Add("packet ", i, " packet_length ", packet.cbPacketLength);
        }
    }

    void CheckStdFields(size_t i, const PACKET_INFO& packet, const EXPECTED_STREAM& stream) {
        if (!stream.cbBufferSize) return;
        // A packet without STD fields fails here too, once the test has given a buffer size for
        // its stream.
        if (!packet.bStdScale || *packet.bStdScale != (IsAudioId(packet.bStreamId) ? 0 : 1) ||
            packet.wStdSize != StdSizeOf(packet.bStreamId, *stream.cbBufferSize)) {
            m_Findings.Add("packet ", i, " STD fields differ");
        }
    }

    void CheckPacketTimes(const std::vector<PacketTimes>& times) {
        for (size_t s = 0; s < m_Expected.streams.size(); ++s) {
            const EXPECTED_STREAM& stream = m_Expected.streams[s];
            // Writes the whole list of times as one finding per stream, with "-" for a packet
            // without a PTS, so that it can be set against the expected list.
            if (!stream.packetTimes || *stream.packetTimes == times[s]) continue;
            std::ostringstream got;
            for (const auto& t : times[s]) got << (t ? std::to_string(*t) : "-") << " ";
            m_Findings.Add("stream ", int{stream.bStreamId}, " packet times: ", got.str());
        }
    }

    const SYSTEM_STREAM_REPORT& m_Report;
    const STREAM_EXPECTATIONS& m_Expected;
    CFindings& m_Findings;
};

}  // namespace

STREAM_EXPECTATIONS StreamsOnly(const std::vector<BYTE>& streamIds, StreamEnd end) {
    STREAM_EXPECTATIONS expected;
    // Buffer size, payload and packet times stay unset, which turns off the checks that need them.
    for (BYTE bId : streamIds) expected.streams.push_back({bId, {}, {}, {}});
    expected.end = end;
    expected.bWriterRules = false;
    expected.bScrFollowsPts = false;
    return expected;
}

std::string CheckSystemStream(std::span<const BYTE> stream, const STREAM_EXPECTATIONS& expected,
                              SYSTEM_STREAM_REPORT* pReport) {
    // An empty stream is never parsed: it is an acceptable cut or a finding of its own. Here and
    // when the reader fails, pReport is left untouched.
    if (stream.empty()) {
        return expected.end == StreamEnd::MayBeCut ? std::string() : "no byte written\n";
    }
    SYSTEM_STREAM_REPORT report;
    const HRESULT hr = ParseSystemStream(stream, SYSTEM_STREAM_PARSE_OPTIONS{}, &report);
    // Success codes other than S_OK count as a failure as well.
    if (hr != S_OK) return "the reader failed: " + std::to_string(hr) + "\n";

    CFindings findings;
    CStreamCheck check(report, expected, &findings);
    check.CheckViolations(stream.size());
    check.CheckPacks();
    check.CheckSystemHeader();
    check.CheckPackets();
    check.CheckPayloads();
    // Moved out after the last check because CStreamCheck reads the report by reference. The
    // findings hold their own text, so Text() still works.
    if (pReport != nullptr) *pReport = std::move(report);
    return findings.Text();
}

}  // namespace tarn::testing
