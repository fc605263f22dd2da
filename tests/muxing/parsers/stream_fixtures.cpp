/*
 * Loads sample files and makes pseudo-random bytes that repeat for a given seed, for the parser
 * tests.
 */
#include "tests/muxing/parsers/stream_fixtures.h"

#include <fstream>
#include <iterator>
#include <random>

namespace tarn::tarnmux::test {

Bytes ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SamplePath(const char* pszName) {
    return std::string(TARN_SAMPLES_DIR) + "/" + pszName;
}

Bytes RandomBytes(size_t cb, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(cb);
    for (BYTE& x : b) x = static_cast<BYTE>(gen());
    return b;
}

}  // namespace tarn::tarnmux::test
