// When a pushed frame ends: the start of the stream's next frame period after its start, as
// tarnmux's parsers time frames (picture n at floor(n x 10^7 x den / num), audio after s samples
// at floor(s x 10^7 / rate)). A start on that grid therefore gets tarnmux's own stop time.
#pragma once

#include "muxing/parsers/media_time.h"

namespace tarn::libtarnmux {

class CFrameGrid {
public:
    // Periods of llStep units, llScale / llRate 100 ns units each: video (1, 10^7 x den, num),
    // audio (samples per frame, 10^7, sample rate).
    CFrameGrid(LONGLONG llStep, LONGLONG llScale, LONGLONG llRate)
        : m_llStep(llStep), m_llScale(llScale), m_llRate(llRate) {}

    // rtStart is not negative.
    REFERENCE_TIME StopAfter(REFERENCE_TIME rtStart) const {
        // The first grid index whose time is not before rtStart.
        LONGLONG llIndex = tarnmux::ScaledMediaTime(rtStart, m_llRate, m_llScale);
        if ((rtStart % m_llScale) * m_llRate % m_llScale != 0) ++llIndex;
        return tarnmux::ScaledMediaTime(llIndex + m_llStep, m_llScale, m_llRate);
    }

private:
    LONGLONG m_llStep;
    LONGLONG m_llScale;
    LONGLONG m_llRate;
};

}  // namespace tarn::libtarnmux
