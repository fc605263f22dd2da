// The start code search against a byte-by-byte reading of its contract, on data dense in 00 and
// 01 bytes, for every length and starting index around the 16-byte steps of the fast path.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "muxing/parsers/mpeg1_video_header.h"

namespace tarn::tarnmux {
namespace {

size_t ReferenceFind(const BYTE* p, size_t cb, size_t iFrom) {
    for (size_t k = iFrom; k + 3 < cb; ++k) {
        if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) return k;
    }
    return cb;
}

TEST(StartCodeSearchTest, AgreesWithTheByteByByteSearchEverywhere) {
    std::mt19937 random(7);
    std::vector<BYTE> data(96);
    for (int round = 0; round < 400; ++round) {
        // Mostly zeros with a few ones: prefixes, near misses and runs of zeros.
        for (BYTE& b : data) {
            const unsigned r = random() % 8;
            b = r < 5 ? 0 : r < 7 ? 1 : static_cast<BYTE>(random());
        }
        for (size_t cb = 0; cb <= data.size(); ++cb) {
            for (size_t iFrom = 0; iFrom <= cb + 1; ++iFrom) {
                ASSERT_EQ(ReferenceFind(data.data(), cb, iFrom),
                          FindStartCode(data.data(), cb, iFrom))
                    << "round " << round << ", cb " << cb << ", from " << iFrom;
            }
        }
    }
}

TEST(StartCodeSearchTest, PrefixWhoseCodeByteLiesOutsideIsNotFound) {
    const BYTE tail[] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 1, 0xB3};
    EXPECT_EQ(17u, FindStartCode(tail, sizeof(tail), 0));
    EXPECT_EQ(sizeof(tail) - 1, FindStartCode(tail, sizeof(tail) - 1, 0));
}

}  // namespace
}  // namespace tarn::tarnmux
