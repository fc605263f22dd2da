/*
 * Checks that AppendNormalisingLineEnds writes CR, LF and CRLF alike as one CRLF and adds the
 * result behind what the buffer already holds.
 */
#include "trace/trace_line_ends.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/result_codes.h"
#include "storage/buffers/growable_buffer.h"

namespace {

std::string Content(const CBaseBuffer& buffer) {
    // Taking the size from the buffer makes a stray terminator at its end show up as a difference.
    return {reinterpret_cast<const char*>(buffer.Data()), buffer.Size()};
}

TEST(TraceLineEndsTest, EveryLineEndBecomesACarriageReturnAndLineFeed) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Only a CR directly before an LF pairs with it: in "\r\r\n" the first CR stands alone and the
    // second pairs, giving two line ends, and "\n\r" is two as well.
    const Case cases[] = {
        {"\nabc\ndef", "\r\nabc\r\ndef"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"\r", "\r\n"},
        {"\n\r", "\r\n\r\n"},
        {"\r\r\n", "\r\n\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CHeapBuffer buffer;
        ASSERT_EQ(AppendNormalisingLineEnds(&buffer, c.text), S_OK);
        EXPECT_EQ(Content(buffer), c.expected) << "text: " << testing::PrintToString(c.text);
    }
}

TEST(TraceLineEndsTest, AppendsKeepTheirOrderAcrossGrowth) {
    CHeapBuffer buffer;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "\nline " + std::to_string(i);
        ASSERT_EQ(AppendNormalisingLineEnds(&buffer, line.c_str()), S_OK);
        expected += "\r\nline " + std::to_string(i);
    }
    EXPECT_EQ(Content(buffer), expected);
}

}  // namespace
