// Names for the cases of a parameterised test: a case's words with every character that
// GoogleTest does not allow in a name made '_'.
#pragma once

#include <cctype>
#include <string>

namespace tarn::testing {

// For INSTANTIATE_TEST_SUITE_P: [](const auto& info) { return CaseName(info.param.pszName); }
inline std::string CaseName(const char* pszWords) {
    std::string name = pszWords;
    for (char& ch : name) {
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
    }
    return name;
}

}  // namespace tarn::testing
