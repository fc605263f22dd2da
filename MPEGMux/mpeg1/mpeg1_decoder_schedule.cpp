#include "MPEGMux/mpeg1/mpeg1_decoder_schedule.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kTicksPerSecond = 90000;
constexpr double kRateUnitBytes = 50;
constexpr DWORD kMaxRateUnits = 0x3FFFFF;
// Pack header and the longest packet header (STD fields, PTS and DTS).
constexpr double kPacketOverheadBytes = 12 + 6 + 12;
// The audio STD buffer: room for at least two of the largest frames and a packet.
constexpr DWORD kAudioStdBuffer = 4096;
// What a stream that declares no rate is taken to need at most.
constexpr double kUndeclaredAudioRate = 48000;  // 384 kbit/s
constexpr double kUnknownPictureRate = 30;
constexpr DWORD kVariableRateLeastBuffer = 131072;
// Such a stream's pictures are taken to be at most this part of a decoded picture (FFmpeg's
// default encodes of test patterns: about 1/23 of it, at every size).
constexpr DWORD kRawPicturePart = 8;
// A variable-rate stream's rate: what its buffer lets this many picture periods bring.
constexpr double kVariableRateBufferPeriods = 2;
// Rounding of the rate's sum and of the schedule: a rate no more than this above the need.
constexpr double kRateMargin = 1.005;
// The least decoder delay, and what is added to what the buffers need: the first packets of
// every stream go one after another before the first units are decoded.
constexpr double kLeastDelaySeconds = 0.1;
constexpr double kDelayGuardSeconds = 0.03;
// The byte of a pack at which its SCR holds: the SCR field's last.
constexpr DWORD kScrEndInPack = 9;

DWORD RoundUp(DWORD cb, DWORD unit) { return (cb + unit - 1) / unit * unit; }

double PictureRate(const MPEG1_STREAM_FACTS& facts) {
    return facts.dUnitsPerSecond > 0 ? facts.dUnitsPerSecond : kUnknownPictureRate;
}

// The decoder buffer of a video stream. Encoders of variable-rate streams often declare one
// that their pictures do not fit (FFmpeg's quality modes and defaults: 6 KiB for pictures of
// 30 KiB to 140 KiB): such a stream gets 128 KiB at least, room for two of its first block,
// and an eighth of a decoded picture's bytes.
DWORD VideoBuffer(const MPEG1_STREAM_FACTS& facts) {
    if (facts.dwDeclaredRate != 0) return facts.cbVbvBuffer;
    return std::max({facts.cbVbvBuffer, kVariableRateLeastBuffer, 2 * facts.cbFirstUnit,
                     facts.cbRawPicture / kRawPicturePart});
}

// Bytes per second a stream needs at most: its declared rate; for variable-rate video what its
// buffer lets two picture periods bring, so that a picture as large as half the buffer is whole
// in time and the buffer keeps pictures in hand for the large ones.
double NeededRate(const MPEG1_STREAM_FACTS& facts) {
    if (facts.dwDeclaredRate != 0) return facts.dwDeclaredRate;
    if (facts.kind == Mpeg1StreamKind::Video) {
        return double(VideoBuffer(facts)) * PictureRate(facts) / kVariableRateBufferPeriods;
    }
    return kUndeclaredAudioRate;
}

}  // namespace

DECODER_TIMING_PLAN PlanDecoderTiming(std::span<const MPEG1_STREAM_FACTS> streams,
                                      DWORD dwMuxRateBytes) {
    DECODER_TIMING_PLAN plan;
    double dBytesPerSecond = 0;
    double dBufferSeconds = 0;
    const size_t nStreams = std::min<size_t>(streams.size(), kMpeg1MaxStreams);
    for (size_t i = 0; i < nStreams; ++i) {
        const MPEG1_STREAM_FACTS& facts = streams[i];
        if (facts.kind == Mpeg1StreamKind::Other) continue;
        const double dRate = NeededRate(facts);
        const double dPackets = facts.dUnitsPerSecond + dRate / kDecoderPacketPayload;
        dBytesPerSecond += dRate + dPackets * kPacketOverheadBytes;
        if (facts.kind == Mpeg1StreamKind::Video) {
            const DWORD cbBuffer = VideoBuffer(facts);
            plan.cbStdBuffer[i] = RoundUp(cbBuffer + kDecoderPacketPayload, 1024);
            // The encoder's buffer filled at the stream's rate before its first picture.
            dBufferSeconds = std::max(dBufferSeconds, double(cbBuffer) / dRate);
        } else {
            plan.cbStdBuffer[i] = kAudioStdBuffer;
        }
    }
    double dUnits = std::ceil(dBytesPerSecond * kRateMargin / kRateUnitBytes);
    if (dwMuxRateBytes != 0) dUnits = std::ceil(double(dwMuxRateBytes) / kRateUnitBytes);
    plan.dwMuxRate = static_cast<DWORD>(std::clamp(dUnits, 1.0, double(kMaxRateUnits)));
    const double dDelay = std::max(kLeastDelaySeconds, dBufferSeconds + kDelayGuardSeconds);
    plan.llDelay = static_cast<LONGLONG>(std::ceil(dDelay * kTicksPerSecond));
    return plan;
}

void CMpeg1DecoderSchedule::Start(const DECODER_TIMING_PLAN& plan) {
    m_Plan = plan;
    m_dTicksPerByte = kTicksPerSecond / (double(plan.dwMuxRate) * kRateUnitBytes);
    m_llNextScr = 0;
    m_llLastScr = 0;
    m_bHasPack = false;
    for (STREAM& stream : m_Streams) {
        stream.iFirst = 0;
        stream.nWhole = 0;
        stream.bOpen = false;
        stream.open = UNIT{0, 0};
    }
}

double CMpeg1DecoderSchedule::LastByteDelay(DWORD cbPack) const {
    // As the decoder model counts it: from the SCR's own byte, at the mux rate.
    return double(LONGLONG{cbPack} - 1 - kScrEndInPack) * kTicksPerSecond /
           (double(m_Plan.dwMuxRate) * kRateUnitBytes);
}

LONGLONG CMpeg1DecoderSchedule::EarliestScr(int nSlot, DWORD cbPack, DWORD cbPayload,
                                            bool bBeginsUnit) const {
    const STREAM& stream = m_Streams[static_cast<size_t>(nSlot)];
    const ULONGLONG cbBuffer = m_Plan.cbStdBuffer[static_cast<size_t>(nSlot)];
    ULONGLONG cbHeld = stream.bOpen ? stream.open.cb : 0;
    for (size_t i = 0; i < stream.nWhole; ++i) cbHeld += stream.Whole(i).cb;
    // The unit arriving is whole once the next begins: it may leave as well.
    const bool bOpenLeaves = bBeginsUnit && stream.bOpen;
    const size_t nLeaving = stream.nWhole + (bOpenLeaves ? 1 : 0);
    // A ring that is full takes the next unit only once its oldest has left.
    const bool bRingFull = bOpenLeaves && stream.nWhole == kMaxWholeUnits;
    std::optional<LONGLONG> llAfterDecode;
    for (size_t i = 0; i < nLeaving && (cbHeld + cbPayload > cbBuffer || (bRingFull && i == 0));
         ++i) {
        const UNIT& unit = i < stream.nWhole ? stream.Whole(i) : stream.open;
        cbHeld -= unit.cb;
        llAfterDecode = unit.llDecode;
    }
    if (!llAfterDecode) return kNoScrBound;
    // The packet's last byte must come after that unit's decoding time.
    const double dLatest = double(*llAfterDecode) - LastByteDelay(cbPack);
    return static_cast<LONGLONG>(std::floor(dLatest)) + 1;
}

void CMpeg1DecoderSchedule::OnPack(LONGLONG llScr, DWORD cbPack, int nSlot, DWORD cbPayload,
                                   bool bBeginsUnit, LONGLONG llDecode) {
    m_bHasPack = true;
    m_llLastScr = llScr;
    m_llNextScr = llScr + static_cast<LONGLONG>(std::ceil(double(cbPack) * m_dTicksPerByte));
    if (nSlot < 0) return;
    STREAM& stream = m_Streams[static_cast<size_t>(nSlot)];
    const double dLastByte = double(llScr) + LastByteDelay(cbPack);
    auto leave = [&] {
        // What has left by this packet's last byte is gone for good: the clock only moves on.
        while (stream.nWhole > 0 && double(stream.Whole(0).llDecode) < dLastByte) {
            stream.iFirst = (stream.iFirst + 1) % kMaxWholeUnits;
            --stream.nWhole;
        }
    };
    leave();
    if (bBeginsUnit) {
        if (stream.bOpen && stream.nWhole < kMaxWholeUnits) {
            stream.whole[(stream.iFirst + stream.nWhole) % kMaxWholeUnits] = stream.open;
            ++stream.nWhole;
        }
        stream.open = UNIT{llDecode, 0};
        stream.bOpen = true;
    } else if (!stream.bOpen) {
        // Bytes before the stream's first timed unit: held until its first unit leaves.
        stream.open = UNIT{llDecode, 0};
        stream.bOpen = true;
    }
    stream.open.cb += cbPayload;
    leave();
}
