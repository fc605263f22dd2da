// A stream's times as the application gives them, checked and completed: a picture without a
// time gets the one tarnmux's source gives it (its display index from the GOPs and its
// temporal reference, on the stream's frame rate, kept on the clock of the last timed picture;
// an I- or P-picture among B-pictures also the decoding time, the last I- or P-picture's);
// times that go back or jump more than a day are refused with both times in the words. A frame
// is timed first and counted only once it was delivered, so a refused frame changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "libtarnmux/frame_check.h"
#include "muxing/parsers/picture_display_order.h"
#include "platform/win32/types.h"

namespace tarn::libtarnmux {

// A frame's times in nanoseconds; the presentation time always set once timed.
struct FRAME_TIMES {
    bool bTimed = false;
    int64_t llPtsNs = 0;
    // The decoding time the application gave; none means the presentation time.
    bool bDecodeTimed = false;
    int64_t llDtsNs = 0;
};

class CStreamClock {
public:
    // A video stream at num/den frames per second.
    CStreamClock(ULONG uFrameRateNum, ULONG uFrameRateDen)
        : m_bVideo(true), m_uRateNum(uFrameRateNum), m_uRateDen(uFrameRateDen) {}
    // An audio stream.
    CStreamClock() = default;

    // The frame's times from the application's (TARN_MUX_NO_TIME for none) and, for a picture,
    // its facts. False with the words why when they are refused.
    bool Time(int64_t llPtsNs, int64_t llDtsNs, const PICTURE_FACTS* pPicture,
              FRAME_TIMES* pTimes, std::string* pWhy) const;
    // Counts a delivered frame with the times Time gave it.
    void Count(const FRAME_TIMES& times, const PICTURE_FACTS* pPicture);

private:
    // The display index of the picture in tarnmux's count.
    LONGLONG DisplayIndex(const PICTURE_FACTS& picture) const;
    int64_t DisplayTimeNs(LONGLONG llIndex) const;
    // The stream has B-pictures: one was seen, or this picture shows later than it is coded.
    bool Reordering(const PICTURE_FACTS& picture) const;
    bool CheckOrder(const FRAME_TIMES& times, const PICTURE_FACTS* pPicture,
                    std::string* pWhy) const;

    bool m_bVideo = false;
    ULONG m_uRateNum = 0;
    ULONG m_uRateDen = 1;
    tarnmux::CPictureDisplayOrder m_Order;
    bool m_bSawBPicture = false;
    // The last timed picture's time less its display time: the clock untimed pictures keep.
    int64_t m_llOffsetNs = 0;
    bool m_bAny = false;
    int64_t m_llLastPtsNs = 0;
    // The last decoding time known (given, or an audio frame's presentation time).
    bool m_bDecodeKnown = false;
    int64_t m_llLastDtsNs = 0;
    // The presentation times of the last two I- or P-pictures: a B-picture is shown after the
    // earlier one, and an I- or P-picture after the later one.
    int m_nAnchors = 0;
    int64_t m_llAnchorNs[2] = {0, 0};
};

}  // namespace tarn::libtarnmux
