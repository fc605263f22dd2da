// CheckSystemStream for gtest: EXPECT_TRUE(StreamKeepsRules(stream, expected)) shows the findings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/system_stream_check.h"

namespace tarn::testing {

// An empty text from CheckSystemStream becomes a success; otherwise its lines become the failure
// message that gtest prints. pReport is handed on as it is, for a test that wants to look further
// into the parsed stream.
inline ::testing::AssertionResult StreamKeepsRules(std::span<const BYTE> stream,
                                                   const STREAM_EXPECTATIONS& expected,
                                                   SYSTEM_STREAM_REPORT* pReport = nullptr) {
    const std::string findings = CheckSystemStream(stream, expected, pReport);
    if (findings.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << findings;
}

}  // namespace tarn::testing
