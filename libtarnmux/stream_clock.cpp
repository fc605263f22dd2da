/*
 * Works out each frame's presentation and decoding time in nanoseconds and refuses times that run
 * backwards or too far. Time only reads the stream's state, and Count alone changes it, so a
 * picture must go through Time first: counting it earlier would shift the display index its time
 * comes from. The state holds the clock offset, the last presentation and decoding times, and the
 * times of the last two timed I- or P-pictures, called anchors here.
 */
#include "libtarnmux/stream_clock.h"

#include <cstdio>

#include "libtarnmux/include/tarn/mux.h"

namespace tarn::libtarnmux {

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr int64_t kDayNs = 86'400LL * 1'000'000'000LL;
constexpr unsigned kBPicture = 3;

// "2.400000000 s"
std::string Seconds(int64_t llNs) {
    char sz[48];
    const bool bNegative = llNs < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    const uint64_t uNs = bNegative ? 0 - static_cast<uint64_t>(llNs) : static_cast<uint64_t>(llNs);
    std::snprintf(sz, sizeof(sz), "%s%llu.%09llu s", bNegative ? "-" : "",
                  static_cast<unsigned long long>(uNs / 1'000'000'000ULL),
                  static_cast<unsigned long long>(uNs % 1'000'000'000ULL));
    return sz;
}

// |a - b| > one day, without overflow.
bool MoreThanADayApart(int64_t a, int64_t b) {
    int64_t llDiff = 0;
    // A difference that does not fit in 64 bits is far more than a day.
    if (__builtin_sub_overflow(a, b, &llDiff)) return true;
    return llDiff > kDayNs || llDiff < -kDayNs;
}

}  // namespace

LONGLONG CStreamClock::DisplayIndex(const PICTURE_FACTS& picture) const {
    return m_Order.Index(picture.uTemporalReference, picture.bBeginsGroup);
}

bool CStreamClock::Reordering(const PICTURE_FACTS& picture) const {
    // Shown later than its place in coded order: B-pictures come between.
    return m_bSawBPicture || DisplayIndex(picture) > m_Order.Counted();
}

int64_t CStreamClock::DisplayTimeNs(LONGLONG llIndex) const {
    const REFERENCE_TIME rt = tarnmux::PictureDisplayTime(llIndex, m_uRateNum, m_uRateDen);
    // Clamped, since the product would overflow for a time beyond INT64_MAX / 100 units.
    return rt > INT64_MAX / kNanosecondsPerUnit ? INT64_MAX : rt * kNanosecondsPerUnit;
}

bool CStreamClock::Time(int64_t llPtsNs, int64_t llDtsNs, const PICTURE_FACTS* pPicture,
                        FRAME_TIMES* pTimes, std::string* pWhy) const {
    *pTimes = FRAME_TIMES{};
    if (llPtsNs != TARN_MUX_NO_TIME) {
        pTimes->bTimed = true;
        pTimes->llPtsNs = llPtsNs;
    } else if (m_bVideo && pPicture != nullptr) {
        // As tarnmux's source times it, on the clock of the last timed picture.
        int64_t llTime = 0;
        // If the last timed picture had a display time of 40 ms and was given 1040 ms, the offset
        // is 1000 ms, and a picture with a display time of 80 ms gets 1080 ms. Until a picture has
        // been timed the offset is 0. An overflowing sum is refused like a negative one.
        if (__builtin_add_overflow(DisplayTimeNs(DisplayIndex(*pPicture)), m_llOffsetNs,
                                   &llTime) ||
            llTime < 0) {
            *pWhy = "the picture's time from its temporal reference (" +
                    std::to_string(pPicture->uTemporalReference) +
                    ") is before 0 on the clock of the last timed picture";
            return false;
        }
        pTimes->bTimed = true;
        pTimes->llPtsNs = llTime;
        // An I- or P-picture of video with B-pictures is decoded when the one before it is
        // shown, as tarnmux's source times it.
        if (llDtsNs == TARN_MUX_NO_TIME && pPicture->uCodingType != kBPicture &&
            m_nAnchors > 0 && Reordering(*pPicture) && m_llAnchorNs[0] < llTime) {
            // With the last anchor shown at 0 ms and this picture at 120 ms, it is decoded at 0
            // ms. An anchor that is not earlier gives no decoding time, so a derived one always
            // lies before the presentation time.
            pTimes->bDecodeTimed = true;
            pTimes->llDtsNs = m_llAnchorNs[0];
        }
    }
    // A decoding time from the application is checked against the presentation time whether that
    // was given or derived above.
    if (llDtsNs != TARN_MUX_NO_TIME) {
        if (!pTimes->bTimed) {
            *pWhy = "a decoding time without a presentation time";
            return false;
        }
        // Before 0 is allowed: the first I-picture of video with B-pictures is decoded a frame
        // before it is shown.
        if (MoreThanADayApart(llDtsNs, pTimes->llPtsNs)) {
            *pWhy = "the decoding time " + Seconds(llDtsNs) + " is more than a day from the " +
                    "presentation time " + Seconds(pTimes->llPtsNs);
            return false;
        }
        if (llDtsNs > pTimes->llPtsNs) {
            *pWhy = "the decoding time " + Seconds(llDtsNs) + " is after the presentation time " +
                    Seconds(pTimes->llPtsNs);
            return false;
        }
        pTimes->bDecodeTimed = true;
        pTimes->llDtsNs = llDtsNs;
    }
    // A frame left without a time has nothing to compare and is accepted.
    return !pTimes->bTimed || CheckOrder(*pTimes, pPicture, pWhy);
}

bool CStreamClock::CheckOrder(const FRAME_TIMES& times, const PICTURE_FACTS* pPicture,
                              std::string* pWhy) const {
    // The first timed frame is measured against 0, so it must lie within a day of 0 on either
    // side.
    const int64_t llPrevious = m_bAny ? m_llLastPtsNs : 0;
    if (MoreThanADayApart(times.llPtsNs, llPrevious)) {
        *pWhy = "the time " + Seconds(times.llPtsNs) + " is more than a day from " +
                (m_bAny ? "the stream's previous frame's " : "the start, ") + Seconds(llPrevious);
        return false;
    }
    // A video frame without a decoding time is not compared here, because its presentation time
    // may rightly go back; for audio the presentation time stands in.
    const bool bDecodeKnown = times.bDecodeTimed || !m_bVideo;
    const int64_t llDecode = times.bDecodeTimed ? times.llDtsNs : times.llPtsNs;
    if (bDecodeKnown && m_bDecodeKnown && llDecode < m_llLastDtsNs) {
        *pWhy = "the decoding time " + Seconds(llDecode) + " goes back: the stream's previous " +
                "frame was decoded at " + Seconds(m_llLastDtsNs);
        return false;
    }
    if (!times.bDecodeTimed && pPicture != nullptr) {
        // Without decoding times, pictures come in coded order: a B-picture is shown after the
        // I- or P-picture before the last one, any other after the last one.
        const bool bB = pPicture->uCodingType == kBPicture;
        const int iAnchor = bB ? 1 : 0;
        // After an I-picture at 0 ms and a P-picture at 120 ms, a B-picture at 40 ms passes
        // because it is held against 0, not 120. Equal times pass, and a B-picture with fewer than
        // two anchors behind it is not checked.
        if (m_nAnchors > iAnchor && times.llPtsNs < m_llAnchorNs[iAnchor]) {
            *pWhy = "the presentation time " + Seconds(times.llPtsNs) + " goes back: it is " +
                    "before the time of " + (bB ? "the I- or P-picture before the last one, "
                                                : "the last I- or P-picture, ") +
                    Seconds(m_llAnchorNs[iAnchor]);
            return false;
        }
    }
    return true;
}

void CStreamClock::Count(const FRAME_TIMES& times, const PICTURE_FACTS* pPicture) {
    if (pPicture != nullptr) {
        if (times.bTimed) {
            // Taken before the group and the picture are counted below, so the index is the one
            // Time saw for this picture.
            m_llOffsetNs = times.llPtsNs - DisplayTimeNs(DisplayIndex(*pPicture));
        }
        if (pPicture->bBeginsGroup) m_Order.BeginGroup();
        m_Order.CountPicture();
        m_bSawBPicture = m_bSawBPicture || pPicture->uCodingType == kBPicture;
        // B-pictures are left out, as no later picture is ordered by them. The newest anchor sits
        // at index 0 and the one before it at index 1.
        if (times.bTimed && pPicture->uCodingType != kBPicture) {
            m_llAnchorNs[1] = m_llAnchorNs[0];
            m_llAnchorNs[0] = times.llPtsNs;
            if (m_nAnchors < 2) ++m_nAnchors;
        }
    }
    if (!times.bTimed) return;
    m_bAny = true;
    m_llLastPtsNs = times.llPtsNs;
    // A video frame without a decoding time leaves the last known one in place, and the next known
    // one is compared with that.
    if (times.bDecodeTimed || !m_bVideo) {
        m_bDecodeKnown = true;
        m_llLastDtsNs = times.bDecodeTimed ? times.llDtsNs : times.llPtsNs;
    }
}

}  // namespace tarn::libtarnmux
