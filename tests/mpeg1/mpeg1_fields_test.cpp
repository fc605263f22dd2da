/*
 * Pins the exact values that the MPEG-1 header field helpers produce. A reference time in 100 ns
 * units becomes a count of a 90 kHz clock, such a count goes into a five-byte time stamp, and a
 * buffer size becomes a 13-bit bound. The bit packer is tried with a made-up layout, then the real
 * layouts are checked for size. The table rows do not depend on one another, so one can be added
 * without touching the rest.
 */
#include "MPEGMux/mpeg1/mpeg1_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "MPEGMux/mpeg1/mpeg1_bit_fields.h"

namespace {

struct ClockCase {
    REFERENCE_TIME rt;
    LONGLONG llExpected;
};

// The result is rt x 9 / 1000 cut toward zero. 1111 x 9 = 9999 gives 9 and 1112 x 9 = 10008 gives
// 10. A floor division would turn -1111 into -10 and fail here.
TEST(Clock90k, TruncatesTowardZero) {
    const ClockCase cases[] = {
        {0, 0},
        {1111, 9},
        {1112, 10},
        {-1111, -9},
        {-1112, -10},
        {10'000'000, 90'000},
        // Large enough that rt x 9 would overflow 64 bits.
        {std::numeric_limits<REFERENCE_TIME>::max(), 83'010'348'331'692'982},
        {std::numeric_limits<REFERENCE_TIME>::min(), -83'010'348'331'692'982},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReferenceTimeToClock90k(c.rt), c.llExpected) << "rt=" << c.rt;
    }
}

struct TimeStampCase {
    BYTE bPrefix;
    LONGLONG llClock;
    std::array<BYTE, 5> expected;
};

// The 33-bit value is split into 3, 15 and 15 bits, each group followed by a marker bit of 1, with
// the prefix in the top four bits. For 90,000 (0x15F90) the middle group is 2, giving 00 05, and
// the low one is 0x5F90, giving BF 21.
TEST(TimeStampField, PlacesPrefixValueAndMarkers) {
    const TimeStampCase cases[] = {
        {kTimeStampPrefixScr, 0, {0x21, 0x00, 0x01, 0x00, 0x01}},
        {kTimeStampPrefixPtsBeforeDts, 0, {0x31, 0x00, 0x01, 0x00, 0x01}},
        {kTimeStampPrefixDts, 0, {0x11, 0x00, 0x01, 0x00, 0x01}},
        {kTimeStampPrefixScr, 90'000, {0x21, 0x00, 0x05, 0xBF, 0x21}},
        {kTimeStampPrefixPtsBeforeDts, 90'000, {0x31, 0x00, 0x05, 0xBF, 0x21}},
        {kTimeStampPrefixDts, 90'000, {0x11, 0x00, 0x05, 0xBF, 0x21}},
        // -10 as 33-bit two's complement, 0x1FFFFFFF6.
        {kTimeStampPrefixScr, -10, {0x2F, 0xFF, 0xFF, 0xFF, 0xED}},
        // Bit 32 set, every other bit clear; bits above 32 are dropped.
        {kTimeStampPrefixScr, 0x100000000ll, {0x29, 0x00, 0x01, 0x00, 0x01}},
        {kTimeStampPrefixScr, 0x300000000ll, {0x29, 0x00, 0x01, 0x00, 0x01}},
        // Each value bit group lands in its own place.
        {kTimeStampPrefixScr, 0x0C0000000ll, {0x27, 0x00, 0x01, 0x00, 0x01}},
        {kTimeStampPrefixScr, 0x03FC00000ll, {0x21, 0xFF, 0x01, 0x00, 0x01}},
        {kTimeStampPrefixScr, 0x0003F8000ll, {0x21, 0x00, 0xFF, 0x00, 0x01}},
        {kTimeStampPrefixScr, 0x000007F80ll, {0x21, 0x00, 0x01, 0xFF, 0x01}},
        {kTimeStampPrefixScr, 0x00000007Fll, {0x21, 0x00, 0x01, 0x00, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeTimeStamp(c.bPrefix, c.llClock), c.expected)
            << "prefix=" << int(c.bPrefix) << " clock=" << c.llClock;
    }
}

struct StdCase {
    Mpeg1StreamKind kind;
    DWORD cbBuffer;
    WORD wExpected;
};

// Audio counts in units of 128 bytes, the other kinds in units of 1024, and 8191 is the largest
// 13-bit value. 0xFFFFFC01 is the smallest size at which adding 1023 before the division wraps a
// 32-bit sum to 0.
TEST(StdBufferBound, RoundsUpAndCaps) {
    const StdCase cases[] = {
        {Mpeg1StreamKind::Audio, 1, 1},
        {Mpeg1StreamKind::Video, 1, 1},
        {Mpeg1StreamKind::Audio, 128, 1},
        {Mpeg1StreamKind::Audio, 4096, 32},
        {Mpeg1StreamKind::Audio, 4097, 33},
        {Mpeg1StreamKind::Video, 65536, 64},
        {Mpeg1StreamKind::Video, 65537, 65},
        {Mpeg1StreamKind::Audio, 1'048'320, 8190},
        {Mpeg1StreamKind::Audio, 1'048'321, 8191},
        {Mpeg1StreamKind::Video, 8'386'560, 8190},
        {Mpeg1StreamKind::Video, 8'386'561, 8191},
        // Streams that are neither audio nor video take the video units.
        {Mpeg1StreamKind::Other, 4097, 5},
        // Sizes near 4 GiB still cap instead of wrapping to a tiny bound.
        {Mpeg1StreamKind::Audio, 0xFFFFFFFF, 8191},
        {Mpeg1StreamKind::Video, 0xFFFFFFFF, 8191},
        {Mpeg1StreamKind::Video, 0xFFFFFC01, 8191},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StdBufferBound(c.kind, c.cbBuffer), c.wExpected)
            << "kind=" << int(c.kind) << " buffer=" << c.cbBuffer;
    }
}

// Fields that straddle bytes, and one of a single bit between them.
constexpr std::array<MPEG1_BIT_FIELD, 4> kStraddlingLayout = {
    {{"three", 3}, {"ten", 10}, {"one", 1}, {"eighteen", 18}}};

// The fields start at bits 0, 3, 13 and 14, counted from the top. The ten-bit 0x201 sets its first
// and last bit, which are bits 3 and 12 of the whole, so it packs to 10 08.
TEST(PackFields, PacksMostSignificantBitFirstAndCutsEachValueToItsWidth) {
    using Packed = std::array<BYTE, 4>;
    struct Case {
        std::array<ULONGLONG, 4> values;
        Packed expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0x00, 0x00, 0x00, 0x00}},
        {{0x7, 0x3FF, 0x1, 0x3FFFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x5, 0, 0, 0}, {0xA0, 0x00, 0x00, 0x00}},
        {{0, 0x201, 0, 0}, {0x10, 0x08, 0x00, 0x00}},
        {{0, 0, 1, 0}, {0x00, 0x04, 0x00, 0x00}},
        {{0, 0, 0, 0x20001}, {0x00, 0x02, 0x00, 0x01}},
        // Bits above a field's width are dropped, never spilled into its neighbour.
        {{0xF8, 0xFC00, 0x2, 0xFFFC0000}, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, PackFields<kStraddlingLayout>(c.values))
            << std::hex << c.values[0] << " " << c.values[1] << " " << c.values[2] << " "
            << c.values[3];
    }
}

// A layout has to cover whole bytes: 40 bits make five, 24 make three. The middle 22 bits of 80 6D
// DD are 0x36EE, which is 14062.
TEST(PackFields, TheStreamsLayoutsFillTheirHeadersBytes) {
    EXPECT_EQ(40, LayoutBits(kTimeStampLayout));
    EXPECT_EQ(24, LayoutBits(kRateLayout));
    EXPECT_EQ(24, LayoutBits(kSystemHeaderBoundsLayout));
    EXPECT_EQ(24, LayoutBits(kSystemHeaderStreamLayout));
    EXPECT_EQ(40, LayoutBits(kPacketHeaderLayout));
    // 14062 x 50 bytes/s between two marker bits, the rate every stream carries.
    EXPECT_EQ((std::array<BYTE, 3>{0x80, 0x6D, 0xDD}), kMpeg1RateField);
}

}  // namespace
