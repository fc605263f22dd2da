/*
 * Checks the exact text TraceMessage sends to the debugger output, which is captured here from
 * stderr. A message passes through the flag test, the turning of leading line feeds into line
 * breaks, the optional prefixes (time of day, handle count, thread id) and the cut to a maximum
 * length. Tests set the flags first and pin the clock where a stamp must be predictable; the base
 * fixture restores the flags and resets the clock state, since both are shared by the whole
 * module.
 */
#include "trace/trace_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "platform/win32/process.h"
#include "trace_flags_fixture.h"

namespace {

// In milliseconds, the unit of the pinned clock values.
constexpr int64_t kHour = 3'600'000;

class TraceMessageTest : public TraceFlagsTest {
protected:
    // Captures one call only; a test that compares neighbouring messages has to hold a single
    // capture open around all of them.
    template <typename... Args>
    static std::string Traced(const char* format, Args... args) {
        testing::internal::CaptureStderr();
        TraceMessage(format, args...);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(TraceMessageTest, NothingWithoutTheEnableBit) {
    SetFlags(TRACE_GROUP_DIGITS);
    EXPECT_EQ(Traced("\nabc"), "");
    // The low eight bits without the enable bit: no other flag among them may produce output by
    // itself.
    SetFlags(0xFF & ~TRACE_ENABLED);
    EXPECT_EQ(Traced("\nabc %d", 1), "");
}

TEST_F(TraceMessageTest, LineFeedsBecomeLineBreaksOnlyAtTheStart) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER);
    EXPECT_EQ(Traced("\nabc"), "\r\nabc");
    EXPECT_EQ(Traced("abc"), "abc");
    EXPECT_EQ(Traced("abc\ndef"), "abc\ndef");
    EXPECT_EQ(Traced("\n\nabc\n"), "\r\n\r\nabc\n");
    EXPECT_EQ(Traced("\nvalue %d of %s", 7, "seven"), "\r\nvalue 7 of seven");
    // A file destination without a writer leaves the debugger output as it is.
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_TO_FILE);
    EXPECT_EQ(Traced("\nabc"), "\r\nabc");
}

TEST_F(TraceMessageTest, AtMostTwentyFourInitialLineFeedsBecomeLineBreaks) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER);
    std::string expected;
    for (int i = 0; i < 24; ++i) expected += "\r\n";
    // The line feeds come in through an argument, so the limit applies to the formatted text: of
    // 30, the first 24 become CRLF and six stay as they are.
    EXPECT_EQ(Traced("%sabc", std::string(30, '\n').c_str()), expected + "\n\n\n\n\n\nabc");
}

TEST_F(TraceMessageTest, EmptyLineAfterAPauseOfMoreThan100Milliseconds) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_TIME_OF_DAY);
    testing::internal::CaptureStderr();
    PinTraceTimeOfDayForTesting(0, 1000);
    TraceMessage("\nabc");
    // 150 ms after the last stamp, so an extra line feed comes before the new one; the next step
    // is exactly 100 ms and adds none.
    PinTraceTimeOfDayForTesting(0, 1150);
    TraceMessage("\ndef");
    PinTraceTimeOfDayForTesting(0, 1250);
    TraceMessage("\nghi");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\r\n00:00:01.000: abc"
              "\r\n\n00:00:01.150: def"
              "\r\n00:00:01.250: ghi");
}

TEST_F(TraceMessageTest, TimeOfDayForms) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_TIME_OF_DAY);
    // The stamp is the sum of both values, less 24 hours once if it reaches them. 49 hours leave
    // 25, shown as +1d 01:00, while 48 leave exactly 24, which still prints as 24:00 without a day
    // count.
    const struct {
        int64_t cached;
        int64_t elapsed;
        const char* expected;
    } kCases[] = {
        {((13 * 60 + 4) * 60 + 5) * 1000 + 6, 0, "\r\n13:04:05.006: abc"},
        // Passing midnight takes 24 hours off once.
        {24 * kHour - 1, 1, "\r\n00:00:00.000: abc"},
        {0, 48 * kHour, "\r\n24:00:00.000: abc"},
        {0, 49 * kHour, "\r\n+1d 01:00:00.000: abc"},
        {kHour, 2'147'483'647, "\r\n+23d 21:31:23.647: abc"},
    };
    for (const auto& c : kCases) {
        // The previous row's stamp must not count here, as a jump of 48 hours would be a pause and
        // bring an empty line.
        ResetTraceTimeOfDayForTesting();
        PinTraceTimeOfDayForTesting(c.cached, c.elapsed);
        EXPECT_EQ(Traced("\nabc"), c.expected) << c.cached << " + " << c.elapsed;
    }
}

TEST_F(TraceMessageTest, FirstStampReadsTheLocalTime) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_TIME_OF_DAY);
    // The clock is not pinned, so only the shape of the stamp can be checked.
    const std::string line = Traced("\nabc");
    EXPECT_TRUE(
        std::regex_match(line, std::regex("\r\n[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}: abc")))
        << line;
}

TEST_F(TraceMessageTest, ThreadIdAndHandleCountPrefixes) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_THREAD_ID);
    char threadId[16];
    snprintf(threadId, sizeof threadId, "%08x: ", GetCurrentThreadId());
    EXPECT_EQ(Traced("\nabc"), std::string("\r\n") + threadId + "abc");

    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_HANDLE_COUNT);
    const std::string counted = Traced("\nabc");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(counted, match, std::regex("\r\n( *([0-9]+)) abc"))) << counted;
    // The count is padded with spaces on the left to at least four characters.
    EXPECT_GE(match[1].length(), 4);
    EXPECT_GT(std::stoi(match[2].str()), 2);

    // All pieces together, in their fixed order.
    SetFlags(0x6E | TRACE_TO_DEBUGGER);
    PinTraceTimeOfDayForTesting(0, 0);
    const std::string all = Traced("\nabc");
    EXPECT_TRUE(std::regex_match(
        all, std::regex(std::string("\r\n00:00:00\\.000:  *[0-9]+ ") + threadId + "abc")))
        << all;
}

TEST_F(TraceMessageTest, LongLinesAreCut) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_THREAD_ID);
    const std::string longText(5000, 'x');
    const std::string line = Traced("\n%s", longText.c_str());
    // The limit covers line break and prefix too: 2 characters of break, 10 of thread id with its
    // colon and space, and 2035 of the text.
    ASSERT_EQ(line.size(), 2047u);
    EXPECT_EQ(line.compare(0, 2, "\r\n"), 0);
    EXPECT_EQ(line.find_first_not_of('x', 2 + 10), std::string::npos);

    const std::string unprefixed = Traced("%s", longText.c_str());
    EXPECT_EQ(unprefixed, longText.substr(0, 2047));
}

TEST_F(TraceMessageTest, FullPrefixBufferCutsLaterPieces) {
    SetFlags(TRACE_ENABLED | TRACE_TO_DEBUGGER | TRACE_TIME_OF_DAY | TRACE_THREAD_ID);
    PinTraceTimeOfDayForTesting(0, 0);
    std::string breaks;
    for (int i = 0; i < 24; ++i) breaks += "\r\n";
    // 48 characters of line breaks leave one for the stamp in the 50-character prefix.
    EXPECT_EQ(Traced("%sabc", std::string(24, '\n').c_str()), breaks + "0abc");
}

}  // namespace
