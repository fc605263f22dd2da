// Where a picture of MPEG-1 video shows, as tarnmux's source times it: its display index is
// the number of pictures in the groups before its own plus its temporal reference, and its
// time is that many frame periods at the stream's frame rate. The video parser and
// libtarnmux's clock for untimed pictures both count so.
#pragma once

#include "muxing/parsers/media_time.h"
#include "platform/win32/types.h"

namespace tarn::tarnmux {

class CPictureDisplayOrder {
public:
    // A group of pictures begins: every picture counted so far is before it.
    void BeginGroup() {
        m_llBeforeGroup += m_llInGroup;
        m_llInGroup = 0;
    }
    // Counts a picture of the current group, once its index is taken.
    void CountPicture() { ++m_llInGroup; }
    // The display index of a picture of the current group, or, with bBeginsGroup, of the first
    // picture of a group that begins with it.
    LONGLONG Index(unsigned uTemporalReference, bool bBeginsGroup = false) const {
        return (bBeginsGroup ? Counted() : m_llBeforeGroup) + uTemporalReference;
    }
    // The pictures counted so far, in coded order.
    LONGLONG Counted() const { return m_llBeforeGroup + m_llInGroup; }

private:
    LONGLONG m_llBeforeGroup = 0;
    LONGLONG m_llInGroup = 0;
};

// The time of display index llIndex (not negative) at num/den frames per second.
constexpr REFERENCE_TIME PictureDisplayTime(LONGLONG llIndex, ULONG uRateNum, ULONG uRateDen) {
    constexpr LONGLONG kUnitsPerSecond = 10'000'000;
    return ScaledMediaTime(llIndex, kUnitsPerSecond * uRateDen, uRateNum);
}

}  // namespace tarn::tarnmux
