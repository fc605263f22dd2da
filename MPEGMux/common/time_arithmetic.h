// Sums and differences of upstream times, which may lie anywhere in the 64-bit range: they
// saturate at its ends instead of overflowing.
#pragma once

#include <limits>

#include "platform/win32/types.h"

inline REFERENCE_TIME SaturatingAdd(REFERENCE_TIME a, REFERENCE_TIME b) {
    REFERENCE_TIME sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<REFERENCE_TIME>::max()
                 : std::numeric_limits<REFERENCE_TIME>::min();
}

inline REFERENCE_TIME SaturatingSubtract(REFERENCE_TIME a, REFERENCE_TIME b) {
    REFERENCE_TIME difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<REFERENCE_TIME>::max()
                 : std::numeric_limits<REFERENCE_TIME>::min();
}
