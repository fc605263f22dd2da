#include "muxing/parsers/media_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarn::tarnmux {
namespace {

constexpr LONGLONG kUnits = 10'000'000;

TEST(ScaledMediaTime, IsTheFloorOfTheExactQuotient) {
    struct Case {
        LONGLONG llCount, llScale, llDivisor;
        REFERENCE_TIME rtExpected;
    };
    const Case cases[] = {
        {0, kUnits * 1001, 30000, 0},
        {2, kUnits * 1001, 24000, 834166},
        {3, kUnits * 1001, 60000, 500500},
        {1152, kUnits, 44100, 261224},
        {1152 * 3, kUnits, 22050, 1567346},
        // A billion pictures at 29.97 fps: the product n x 10^7 x 1001 is past 2^63.
        {1'000'000'000, kUnits * 1001, 30000, 333'666'666'666'666},
        // Audio samples of about seven years at 44.1 kHz: n x 10^7 is past 2^63.
        {10'000'000'000'000, kUnits, 44100, 2'267'573'696'145'124},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaledMediaTime(c.llCount, c.llScale, c.llDivisor), c.rtExpected)
            << c.llCount << " x " << c.llScale << " / " << c.llDivisor;
    }
}

TEST(ScaledMediaTime, StaysAtTheLargestTimeInsteadOfWrapping) {
    const LONGLONG llMax = std::numeric_limits<LONGLONG>::max();
    EXPECT_EQ(ScaledMediaTime(llMax, kUnits * 1001, 24000), llMax);
    EXPECT_EQ(ScaledMediaTime(llMax / 2, kUnits, 8000), llMax);
}

}  // namespace
}  // namespace tarn::tarnmux
