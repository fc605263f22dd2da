/*
 * Formats a trace line and sends it to the debugger, the trace file or both, as the flags word
 * selects. TraceMessage formats the caller's text on the stack, BuildLine puts line breaks and the
 * enabled stamps before it, and the result is output or queued on the file writer. The buffers
 * have fixed sizes, so long text is cut rather than refused.
 */
#include "trace/trace_message.h"

#include <cstdarg>
#include <cstdio>

#include "platform/win32/process.h"
#include "platform/win32/time.h"
#include "trace/time_of_day.h"
#include "trace/trace_file_destination.h"

namespace {

constexpr size_t kTextSize = 2048;
constexpr size_t kPrefixSize = 50;
// 24 breaks of two characters take 48 of the prefix's 49 usable characters, so the breaks
// themselves are not cut.
constexpr int kMostInitialLineFeeds = 24;
constexpr int64_t kPauseBeforeEmptyLine = 100;
constexpr int64_t kMillisecondsPerDay = 86'400'000;

// A bounded text: pieces that do not fit are cut, the terminator always stays.
class CBoundedText {
public:
    // The size must be at least 1, since the terminator is written at once.
    CBoundedText(char* buffer, size_t size) : m_pBuffer(buffer), m_uSize(size) { buffer[0] = 0; }

    void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (m_uLength + 1 >= m_uSize) return;
        va_list args;
        va_start(args, format);
        const int written = vsnprintf(m_pBuffer + m_uLength, m_uSize - m_uLength, format, args);
        va_end(args);
        if (written < 0) {
            m_pBuffer[m_uLength] = 0;
            return;
        }
        // vsnprintf returns the length the whole piece needed, so it is clamped to what fitted: at
        // size 50 and length 48, a piece of 5 moves the length to 49, and later pieces are
        // skipped.
        const size_t room = m_uSize - m_uLength - 1;
        m_uLength += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room;
    }

private:
    char* m_pBuffer;
    size_t m_uSize;
    size_t m_uLength = 0;
};

void AppendTimeOfDay(CBoundedText& prefix) {
    const int64_t t = TraceTimeOfDay();
    const int64_t last = ExchangeLastTraceStamp(t);
    // When the stamp wraps at midnight the difference is negative, which adds no empty line.
    if (last != -1 && t - last > kPauseBeforeEmptyLine) prefix.Append("\n");
    // A stamp of 90,061,001 leaves 3,661,001 and prints as +1d 01:01:01.001.
    const int64_t dayPart = t <= kMillisecondsPerDay ? t : t % kMillisecondsPerDay;
    const int hours = static_cast<int>(dayPart / 3'600'000);
    const int minutes = static_cast<int>(dayPart / 60'000 % 60);
    const int seconds = static_cast<int>(dayPart / 1000 % 60);
    const int milliseconds = static_cast<int>(dayPart % 1000);
    if (t <= kMillisecondsPerDay) {
        prefix.Append("%02d:%02d:%02d.%03d: ", hours, minutes, seconds, milliseconds);
    } else {
        prefix.Append("+%dd %02d:%02d:%02d.%03d: ", static_cast<int>(t / kMillisecondsPerDay),
                      hours, minutes, seconds, milliseconds);
    }
}

// A text that starts with line feeds gets the prefix; any other text is the line itself.
const char* BuildLine(DWORD flags, const char* text, char* line) {
    int lineFeeds = 0;
    while (lineFeeds < kMostInitialLineFeeds && text[lineFeeds] == '\n') ++lineFeeds;
    if (lineFeeds == 0) return text;

    char prefixBuffer[kPrefixSize];
    CBoundedText prefix(prefixBuffer, sizeof prefixBuffer);
    for (int i = 0; i < lineFeeds; ++i) prefix.Append("\r\n");
    if (flags & TRACE_TIME_OF_DAY) AppendTimeOfDay(prefix);
    if (flags & TRACE_HANDLE_COUNT) {
        DWORD count = 0;
        const int shown =
            GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
        prefix.Append("%4d ", shown);
    }
    if (flags & TRACE_THREAD_ID) prefix.Append("%08x: ", GetCurrentThreadId());

    CBoundedText whole(line, kTextSize);
    // The text goes in as an argument, so a percent sign in it is not read as a format. The prefix
    // counts towards the 2048 bytes and can push out the end of a long text.
    whole.Append("%s%s", prefixBuffer, text + lineFeeds);
    return line;
}

}  // namespace

void TraceMessage(const char* format, ...) {
    // Loaded once, so a change by another thread cannot mix two settings within one line.
    const DWORD flags = g_dwTraceFlags.load(std::memory_order_relaxed);
    if (!(flags & TRACE_ENABLED) || format == nullptr) return;

    char text[kTextSize];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) text[0] = 0;

    char lineBuffer[kTextSize];
    const char* line = BuildLine(flags, text, lineBuffer);

    if (flags & TRACE_TO_DEBUGGER) OutputDebugStringA(line);
    if (flags & TRACE_TO_FILE) {
        if (CTraceWriter* writer = GetTraceFileWriter()) {
            AppendTraceFileLine(writer, line);
        } else if (flags & TRACE_TO_DEBUGGER) {
            Sleep(0);
        }
    }
}
