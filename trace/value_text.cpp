/*
 * Turns times, byte counts and result codes into short texts for trace lines. A result is either a
 * fixed text or a slot in a ring belonging to the calling thread, so callers free nothing but must
 * use a slot before the ring comes round to it again. ReferenceTimeText ends in TimeText and
 * HResultText in HResultName. TimeText and HResultText give an empty text while tracing is off,
 * whereas SizeText and HResultName always format.
 */
#include "trace/value_text.h"

#include <cinttypes>
#include <cstdio>

#include "trace/result_code_names.h"
#include "trace/trace_message.h"

namespace {

constexpr int64_t kMaxInt64 = INT64_MAX;
constexpr int64_t kMinInt64Mark = INT64_MIN + 1;  // 0x8000000000000001
constexpr int64_t kHalfMaxInt64 = 0x3FFFFFFFFFFFFFFF;
constexpr int64_t kQuarterMaxInt64 = 0x1FFFFFFFFFFFFFFF;
// Equals -kHalfMaxInt64, so the upper and lower half marks are symmetric about zero.
constexpr int64_t kHalfMinInt64 = static_cast<int64_t>(0xC000000000000001);

constexpr uint32_t kWinsockFirst = 0x80072710;  // Windows error 10000 as an HRESULT
constexpr uint32_t kWinsockLast = 0x80072EDF;   // Windows error 11999
constexpr uint32_t kRasterFirst = 0x8005F000;
constexpr uint32_t kRasterLast = 0x8005FFFF;

// Result buffers used in turn, so that one trace line can hold several results. One ring per
// thread: tracing threads never write into a text another thread is still printing.
template <size_t Count, size_t Size>
class CTextRing {
public:
    // With a Count of 8, the ninth call hands out the first buffer again. The counts in use are
    // powers of two, so the order holds even when the counter wraps.
    char* Next() { return m_Texts[m_uNext++ % Count]; }

private:
    char m_Texts[Count][Size] = {};
    unsigned m_uNext = 0;
};

// The second argument is the buffer size and must stay in step with the literal sizes passed to
// snprintf.
thread_local CTextRing<16, 32> g_timeTexts;
thread_local CTextRing<8, 32> g_sizeTexts;
// Made texts of codes without a row; rings rather than single buffers, so that two such codes
// in one line keep their own texts.
thread_local CTextRing<8, 100> g_winsockTexts;
thread_local CTextRing<8, 100> g_resultCodeTexts;

bool TracingOn() { return (g_dwTraceFlags.load(std::memory_order_relaxed) & TRACE_ENABLED) != 0; }

const char* GroupedSizeText(int64_t v) {
    char* text = g_sizeTexts.Next();
    const char* sign = v < 0 ? "-" : "";
    // Negating as unsigned avoids the overflow that -v would have for INT64_MIN.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const int c = static_cast<int>(magnitude % 1000);
    const uint64_t q1 = magnitude / 1000;
    const int w = static_cast<int>(q1 % 1000);
    const uint64_t q2 = q1 / 1000;
    // Only the last three groups are split off: 1234567890123 has q2 = 1234567 and becomes "1234
    // 567 890 123".
    if (q2 >= 1000) {
        snprintf(text, 32, "%s%" PRIu64 " %03d %03d %03d", sign, q2 / 1000,
                 static_cast<int>(q2 % 1000), w, c);
    } else if (q2 >= 1) {
        snprintf(text, 32, "%s%" PRIu64 " %03d %03d", sign, q2, w, c);
    } else if (q1 >= 1) {
        snprintf(text, 32, "%s%d %03d", sign, w, c);
    } else {
        snprintf(text, 32, "%d", static_cast<int>(v));
    }
    return text;
}

// Megabytes with thousandths of a megabyte taken from the kilobytes, rounded down.
void MegabyteText(char* text, const char* sign, uint64_t magnitude) {
    // 1,600,000 bytes are 1 whole megabyte and 1562 KB; 1562 % 1024 = 538, and 538 * 1000 / 1024 =
    // 525, giving "1.525MB".
    snprintf(text, 32, "%s%" PRIu64 ".%03" PRIu64 "MB", sign, magnitude / 1'048'576,
             (magnitude / 1024) % 1024 * 1000 / 1024);
}

const char* ScaledSizeText(int64_t v) {
    char* text = g_sizeTexts.Next();
    if (v >= -10'000 && v < 10'000) {
        snprintf(text, 32, "%d bytes", static_cast<int>(v));
    } else if (v >= 10'000 && v < 1'024'000) {
        // Rounds down, from 10,000 bytes as "9KB" to 1,023,999 as "999KB"; 1,024,000 is the first
        // to move on, as "0.976MB".
        snprintf(text, 32, "%" PRId64 "KB", v / 1024);
    } else if (v >= 1'024'000) {
        MegabyteText(text, "", static_cast<uint64_t>(v));
    } else if (v >= -1'048'576) {
        snprintf(text, 32, "-%" PRId64 "KB", -v / 1024);
    } else {
        MegabyteText(text, "-", 0 - static_cast<uint64_t>(v));
    }
    return text;
}

}  // namespace

const char* TimeText(int64_t milliseconds) {
    if (!TracingOn()) return "";
    char* text = g_timeTexts.Next();
    if (milliseconds >= 1000) {
        snprintf(text, 32, "%" PRId64 ".%03ds", milliseconds / 1000,
                 static_cast<int>(milliseconds % 1000));
    } else if (milliseconds <= -1000) {
        // Division truncates toward zero, so the quotient carries the sign and the remainder must
        // lose its own: -1234 gives "-1.234s". The quotient is at most -1 here, so the sign cannot
        // vanish in a zero.
        snprintf(text, 32, "%" PRId64 ".%03ds", milliseconds / 1000,
                 static_cast<int>(-(milliseconds % 1000)));
    } else {
        snprintf(text, 32, "%dms", static_cast<int>(milliseconds));
    }
    return text;
}

const char* ReferenceTimeText(REFERENCE_TIME time) {
    // The marks are tested before the division, which would hide them, and are returned even with
    // tracing off.
    if (time == kMaxInt64) return "MAX_INT64";
    if (time == kMinInt64Mark) return "MIN_INT64";
    // A REFERENCE_TIME counts 100 ns units, 10,000 to the millisecond; the rest is cut off, so
    // 15,000 gives "1ms".
    return TimeText(time / 10'000);
}

const char* SizeText(int64_t bytes) {
    // The order matters: each exact mark also satisfies the wider comparison after it. INT64_MIN
    // itself is not the mark and reads "MIN_INT64/2-".
    if (bytes == kMaxInt64) return "MAX_INT64";
    if (bytes >= kHalfMaxInt64) return "MAX_INT64/2+";
    if (bytes >= kQuarterMaxInt64) return "MAX_INT64/4+";
    if (bytes == kMinInt64Mark) return "MIN_INT64";
    if (bytes <= kHalfMinInt64) return "MIN_INT64/2-";
    if (g_dwTraceFlags.load(std::memory_order_relaxed) & TRACE_GROUP_DIGITS) {
        return GroupedSizeText(bytes);
    }
    return ScaledSizeText(bytes);
}

const char* HResultText(HRESULT hr) { return TracingOn() ? HResultName(hr) : ""; }

const char* HResultName(HRESULT hr) {
    const auto code = static_cast<uint32_t>(hr);
    if (code >= kWinsockFirst && code <= kWinsockLast) {
        // The low word holds the Windows error number: 0x80072740 gives 0x2740, which is 10048.
        const uint32_t error = code & 0xFFFF;
        if (const char* known = FindWinsockErrorText(error)) return known;
        char* text = g_winsockTexts.Next();
        snprintf(text, 100, "Unknown Winsock error (%d=0x%08X)", static_cast<int>(error), error);
        return text;
    }
    if (code >= kRasterFirst && code <= kRasterLast) {
        char* text = g_resultCodeTexts.Next();
        // The offset into the range is shown negated: 0x8005F003 gives -3. The 64-bit operand
        // keeps the subtraction signed.
        snprintf(text, 100, "Tarnkit Raster Error (%d)",
                 static_cast<int>(static_cast<int64_t>(kRasterFirst) - code));
        return text;
    }
    if (const char* known = FindResultCodeText(hr)) return known;
    char* text = g_resultCodeTexts.Next();
    // The last resort is the bare code, so the result is never null.
    snprintf(text, 100, "0x%08X", code);
    return text;
}
