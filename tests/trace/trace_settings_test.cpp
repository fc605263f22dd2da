/*
 * Checks how the trace settings are read from text: ParseTraceFlags turns a number into the flag
 * word, and BuildTraceFilePath picks the trace file from three candidate strings. The tests also
 * fix what the output parameters hold after a refusal: the flags stay untouched, while the path
 * becomes empty.
 */
#include "trace/trace_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TraceSettings, ParsesFlagsInHexOrDecimal) {
    // 4294967295 fills the 32 bits, and one more is refused in hex and decimal alike. Signs,
    // blanks and trailing characters are refused as well, even where a number could be read in
    // front of them.
    const struct {
        const char* text;
        bool accepted;
        DWORD flags;
    } kCases[] = {
        {"0x48", true, 0x48},
        {"0X4a", true, 0x4A},
        {"72", true, 72},
        {"0", true, 0},
        {"0xFFFFFFFF", true, 0xFFFFFFFF},
        {"4294967295", true, 0xFFFFFFFF},
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {"0x", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+8", false, 0},
        {" 8", false, 0},
        {"8 ", false, 0},
        {"0x4g", false, 0},
        {"12abc", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : kCases) {
        // A marker value, so that a write to the output on refused text is noticed.
        DWORD flags = 0x12345678;
        EXPECT_EQ(ParseTraceFlags(c.text, &flags), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(flags, c.accepted ? c.flags : 0x12345678u) << '"' << c.text << '"';
    }
    DWORD flags = 0;
    EXPECT_FALSE(ParseTraceFlags(nullptr, &flags));
}

TEST(TraceSettings, TraceFilePathChoices) {
    const std::string longPath = "/" + std::string(300, 'a');
    // The choice goes from the trace file to the state directory to home, and an unusable
    // candidate passes it on: an empty or overlong one, a relative state directory, or broken
    // UTF-8 such as \xC3 followed by a parenthesis.
    const struct {
        const char* traceFile;
        const char* stateHome;
        const char* home;
        bool built;
        const wchar_t* expected;
    } kCases[] = {
        {"/tmp/t.txt", "/state", "/home/u", true, L"/tmp/t.txt"},
        {"", "/state", "/home/u", true, L"/state/tarn/TarnTrace.txt"},
        {nullptr, nullptr, "/home/u", true, L"/home/u/.local/state/tarn/TarnTrace.txt"},
        {nullptr, "relative", "/home/u", true, L"/home/u/.local/state/tarn/TarnTrace.txt"},
        {longPath.c_str(), nullptr, "/home/u", true, L"/home/u/.local/state/tarn/TarnTrace.txt"},
        {"/tmp/\xC3\xA9t\xC3\xA9.txt", nullptr, nullptr, true, L"/tmp/\u00E9t\u00E9.txt"},
        {"/tmp/\xC3(bad", nullptr, "/h", true, L"/h/.local/state/tarn/TarnTrace.txt"},
        {nullptr, nullptr, longPath.c_str(), false, L""},
        {nullptr, nullptr, nullptr, false, L""},
    };
    for (const auto& c : kCases) {
        WCHAR path[MAX_PATH];
        // The marker must be gone even on failure, which leaves an empty string.
        path[0] = L'?';
        EXPECT_EQ(BuildTraceFilePath(c.traceFile, c.stateHome, c.home, path, MAX_PATH), c.built);
        EXPECT_EQ(std::wstring(path), c.expected);
    }
}

TEST(TraceSettings, PathThatExactlyFillsTheBufferFits) {
    // Seven characters and the terminator fill it exactly; an eighth character leaves the
    // terminator no place.
    WCHAR path[8];
    EXPECT_TRUE(BuildTraceFilePath("/abcdef", nullptr, nullptr, path, 8));
    EXPECT_EQ(std::wstring(path), L"/abcdef");
    EXPECT_FALSE(BuildTraceFilePath("/abcdefg", nullptr, nullptr, path, 8));
    EXPECT_EQ(std::wstring(path), L"");
}

}  // namespace
