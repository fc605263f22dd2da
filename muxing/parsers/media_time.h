// Media times of the sources: whole 100 ns units from counts of pictures or audio samples.
#pragma once

#include <limits>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

// floor(llCount x llScale / llDivisor) for a count, scale and divisor that are not negative
// (divisor above 0). Split at the divisor so that long streams cannot overflow the product;
// a time past the 64-bit range stays at its largest value.
constexpr REFERENCE_TIME ScaledMediaTime(LONGLONG llCount, LONGLONG llScale, LONGLONG llDivisor) {
    const LONGLONG llWhole = llCount / llDivisor;
    const LONGLONG llRest = llCount % llDivisor;
    const LONGLONG llMax = std::numeric_limits<LONGLONG>::max();
    if (llScale != 0 && llWhole > (llMax - llRest * llScale / llDivisor) / llScale) return llMax;
    return llWhole * llScale + llRest * llScale / llDivisor;
}

}  // namespace tarn::tarnmux
