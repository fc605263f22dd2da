// CopyMemory gives memcpy's bytes at every distance between its blocks (the vector path takes
// distances 1 to 63 modulo a page) and at every size around its steps, writing nothing outside.
#include "platform/win32/copy_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(CopyMemoryTest, CopiesExactlyTheBlockAtEveryDistanceAndSize) {
    constexpr size_t kGuard = 64;
    const size_t sizes[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 1087, 4096 + 7, 30000};
    std::vector<BYTE> from(30000 + 4096);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<BYTE>(i * 31 + 7);
    std::vector<BYTE> to(2 * 4096 + 30000 + 2 * kGuard);
    // The destination at every place in a page relative to the source, the slow window first.
    for (size_t distance = 0; distance < 4096; distance += distance < 130 ? 1 : 397) {
        for (size_t cb : sizes) {
            std::fill(to.begin(), to.end(), BYTE{0xEE});
            const BYTE* pFrom = from.data() + 5;
            // Lands pTo at pFrom + distance modulo a page.
            const size_t base = kGuard + (reinterpret_cast<uintptr_t>(pFrom) + distance -
                                          reinterpret_cast<uintptr_t>(to.data() + kGuard)) %
                                             4096;
            BYTE* pTo = to.data() + base;
            CopyMemory(pTo, pFrom, cb);
            ASSERT_EQ(0, std::memcmp(pTo, pFrom, cb)) << "distance " << distance << ", " << cb;
            for (size_t i = base - kGuard; i < base; ++i) ASSERT_EQ(0xEE, to[i]) << distance;
            for (size_t i = base + cb; i < base + cb + kGuard; ++i) {
                ASSERT_EQ(0xEE, to[i]) << "distance " << distance << ", " << cb;
            }
        }
    }
}

}  // namespace
