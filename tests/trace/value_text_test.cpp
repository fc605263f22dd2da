/*
 * Checks the functions that turn times, sizes and result codes into text for trace lines. Two
 * tables drive most of it: one pairs a formatter, a flag word and a value with the expected
 * string, the other pairs result codes with their names. The formatters read the module's trace
 * flags at the time of the call, so the flags are set before each row. They return pointers to
 * text they keep themselves, and further tests check that earlier results survive later calls, as
 * one trace line may use several.
 */
#include "trace/value_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/qxav_codes.h"
#include "trace_flags_fixture.h"

namespace {

enum class Formatter { kTime, kReferenceTime, kSize };

struct FormatCase {
    Formatter formatter;
    DWORD flags;
    // Milliseconds for kTime, units of 100 nanoseconds for kReferenceTime and bytes for kSize. A
    // reference time of 15'000'000 is thus 1500 ms and prints as 1.500s, and 9'999 falls just
    // short of one millisecond and prints as 0ms.
    int64_t value;
    const char* expected;
};

// Sizes print as exact digits with at most three separators, counted from the right:
// 1'000'000'000'000 gives "1000 000 000 000", its leading part left whole.
constexpr DWORD kOnGrouped = TRACE_ENABLED | TRACE_GROUP_DIGITS;
// Sizes print in a unit that fits, cut and not rounded: 10'000 / 1024 is 9.77 and gives "9KB", and
// 1'024'000 is the first to use MB, as "0.976MB". Negative sizes change unit later: -10'000 is
// still in bytes and -1'048'576 still in KB.
constexpr DWORD kOnScaled = TRACE_ENABLED;
// Tracing is off here: times give an empty string, but sizes are still grouped and the extreme
// reference times still named.
constexpr DWORD kInitial = TRACE_GROUP_DIGITS;

// Many rows sit on both sides of a limit. Sizes near the ends of the range become markers:
// 0x3FFFFFFFFFFFFFFF is half of INT64_MAX and gives "MAX_INT64/2+", one less gives "MAX_INT64/4+",
// and this holds down to 0x1FFFFFFFFFFFFFFF; the value below that is a plain number again. On the
// negative side INT64_MIN + 1 is the one called "MIN_INT64", while INT64_MIN itself falls under
// "MIN_INT64/2-". As a time, INT64_MIN has to print in full, although its positive counterpart
// does not fit in 64 bits.
const FormatCase kFormatCases[] = {
    {Formatter::kTime, kInitial, 1500, ""},
    {Formatter::kTime, kOnScaled, 999, "999ms"},
    {Formatter::kTime, kOnScaled, 1000, "1.000s"},
    {Formatter::kTime, kOnScaled, 1500, "1.500s"},
    {Formatter::kTime, kOnScaled, -5, "-5ms"},
    {Formatter::kTime, kOnScaled, -999, "-999ms"},
    {Formatter::kTime, kOnScaled, -1000, "-1.000s"},
    {Formatter::kTime, kOnScaled, -1500, "-1.500s"},
    {Formatter::kTime, kOnScaled, 4'000'000'000'123, "4000000000.123s"},
    {Formatter::kTime, kOnScaled, INT64_MIN, "-9223372036854775.808s"},
    {Formatter::kReferenceTime, kOnScaled, 15'000'000, "1.500s"},
    {Formatter::kReferenceTime, kOnScaled, 9'999, "0ms"},
    {Formatter::kReferenceTime, kOnScaled, -15'000'000, "-1.500s"},
    {Formatter::kReferenceTime, kInitial, INT64_MAX, "MAX_INT64"},
    {Formatter::kReferenceTime, kInitial, INT64_MIN + 1, "MIN_INT64"},
    {Formatter::kReferenceTime, kInitial, 15'000'000, ""},
    {Formatter::kSize, kInitial, 12'345, "12 345"},
    {Formatter::kSize, kOnGrouped, 0, "0"},
    {Formatter::kSize, kOnGrouped, -5, "-5"},
    {Formatter::kSize, kOnGrouped, 999, "999"},
    {Formatter::kSize, kOnGrouped, 1000, "1 000"},
    {Formatter::kSize, kOnGrouped, 12'345, "12 345"},
    {Formatter::kSize, kOnGrouped, 1'000'000, "1 000 000"},
    {Formatter::kSize, kOnGrouped, -1'234'567, "-1 234 567"},
    {Formatter::kSize, kOnGrouped, 1'500'000'000, "1 500 000 000"},
    {Formatter::kSize, kOnGrouped, 1'000'000'000'000, "1000 000 000 000"},
    {Formatter::kSize, kOnGrouped, 0x1FFFFFFFFFFFFFFE, "2305843009 213 693 950"},
    {Formatter::kSize, kOnGrouped, static_cast<int64_t>(0xC000000000000002),
     "-4611686018 427 387 902"},
    {Formatter::kSize, kOnScaled, 9'999, "9999 bytes"},
    {Formatter::kSize, kOnScaled, 10'000, "9KB"},
    {Formatter::kSize, kOnScaled, 1'023'999, "999KB"},
    {Formatter::kSize, kOnScaled, 1'024'000, "0.976MB"},
    {Formatter::kSize, kOnScaled, 1'572'864, "1.500MB"},
    {Formatter::kSize, kOnScaled, -10'000, "-10000 bytes"},
    {Formatter::kSize, kOnScaled, -10'001, "-9KB"},
    {Formatter::kSize, kOnScaled, -1'048'576, "-1024KB"},
    {Formatter::kSize, kOnScaled, -1'572'864, "-1.500MB"},
    {Formatter::kSize, kOnScaled, INT64_MAX, "MAX_INT64"},
    {Formatter::kSize, kOnScaled, 0x3FFFFFFFFFFFFFFF, "MAX_INT64/2+"},
    {Formatter::kSize, kOnScaled, 0x3FFFFFFFFFFFFFFE, "MAX_INT64/4+"},
    {Formatter::kSize, kOnScaled, 0x1FFFFFFFFFFFFFFF, "MAX_INT64/4+"},
    {Formatter::kSize, kOnScaled, INT64_MIN + 1, "MIN_INT64"},
    {Formatter::kSize, kOnScaled, INT64_MIN, "MIN_INT64/2-"},
    {Formatter::kSize, kOnScaled, static_cast<int64_t>(0xC000000000000001), "MIN_INT64/2-"},
};

const char* Format(const FormatCase& c) {
    switch (c.formatter) {
        case Formatter::kTime:
            return TimeText(c.value);
        case Formatter::kReferenceTime:
            return ReferenceTimeText(c.value);
        case Formatter::kSize:
            return SizeText(c.value);
    }
    // Reached only with a value outside the enumeration; a new formatter needs its own case above.
    return nullptr;
}

using ValueTextTest = TraceFlagsTest;

TEST_F(ValueTextTest, FormatsTimesAndSizes) {
    for (const FormatCase& c : kFormatCases) {
        // Set for each row, as the same value reads differently under other flags: 12'345 is "12
        // 345" when grouped and "12KB" when scaled.
        SetFlags(c.flags);
        EXPECT_STREQ(Format(c), c.expected)
            << "formatter " << static_cast<int>(c.formatter) << ", flags 0x" << std::hex << c.flags
            << std::dec << ", value " << c.value;
    }
}

TEST_F(ValueTextTest, RingKeepsEarlierResultsOfOneLine) {
    SetFlags(kOnGrouped);
    // All pointers are collected before the first is read, so a result overwritten by a later call
    // shows up as a wrong number. Eight sizes and sixteen times must stay readable at once.
    const char* sizes[8];
    for (int i = 0; i < 8; ++i) sizes[i] = SizeText(1000 * (i + 1));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::string(sizes[i]), std::to_string(i + 1) + " 000");
    const char* times[16];
    for (int i = 0; i < 16; ++i) times[i] = TimeText(i);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(std::string(times[i]), std::to_string(i) + "ms");
}

struct NameCase {
    // Unsigned, so that codes with the top bit set can be written in plain hex; the test casts
    // them to HRESULT.
    uint32_t code;
    const char* expected;
};

// The low 16 bits of a Winsock code are the error number: 0x80072710 holds 0x2710 = 10000, the
// first of the range, and 0x80072EDF holds 11999, the last. The neighbours 9999 and 12000 fall
// outside and print as bare hex. Raster codes run from 0x8005F000 to 0x8005FFFF and show the low
// 12 bits negated, so 0xFFF becomes -4095. Other codes need an exact row or come back as hex with
// eight digits.
const NameCase kNameCases[] = {
    // Windows Sockets range: first and last rows, a middle one, and numbers without a row.
    {0x80072714,
     "WSAEINTR = A blocking operation was interrupted by a call to "
     "WSACancelBlockingCall."},
    {0x80072AFC,
     "WSANO_DATA = The requested name is valid, but no data of the requested type "
     "was found."},
    {0x80072B17,
     "WSA_QOS_RESERVED_PETYPE = A reserved policy element was found in the QOS "
     "provider-specific buffer."},
    {0x80072710, "Unknown Winsock error (10000=0x00002710)"},
    {0x80072718, "Unknown Winsock error (10008=0x00002718)"},
    {0x80072B18, "Unknown Winsock error (11032=0x00002B18)"},
    {0x80072EDF, "Unknown Winsock error (11999=0x00002EDF)"},
    {0x8007270F, "0x8007270F"},
    {0x80072EE0, "0x80072EE0"},
    // Raster errors.
    {0x8005F000, "Tarnkit Raster Error (0)"},
    {0x8005F001, "Tarnkit Raster Error (-1)"},
    {0x8005FFFF, "Tarnkit Raster Error (-4095)"},
    {0x80060000, "0x80060000"},
    // General table: first and last rows, plain and described rows, codes without a row.
    {0x00000000, "S_OK"},
    {0x0000000B, "S_OFFSETADJUSTED"},
    {0x80050040, "QXAV_E_ITEM_NOT_FOUND - The item was not found."},
    {0x80070002, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0xFEDCBA97, "E_ABORTED_BY_THIS_FILTER"},
    {0xFEDCBA98, "E_ABORTED_BY_DOWNSTREAM_FILTER"},
    {0x0005001E, "0x0005001E"},
    {0x00000008, "0x00000008"},
    {0xFFFFFFFF, "0xFFFFFFFF"},
};

TEST(HResultName, NamesEveryRange) {
    for (const NameCase& c : kNameCases) {
        EXPECT_STREQ(HResultName(static_cast<HRESULT>(c.code)), c.expected)
            << std::hex << "code 0x" << c.code;
    }
}

// Rows that name a constant of ours must carry that constant's code.
TEST(HResultName, RowsMatchTheCodeConstants) {
// Takes value and text from the same word, so the expected name cannot differ from the constant it
// is checked against.
#define NAMED(code) \
    { code, #code }
    const struct {
        HRESULT hr;
        const char* name;
    } kNamed[] = {
        NAMED(QXAV_S_DVR_WAITING),
        NAMED(QXAV_S_RESPONSE_PENDING),
        NAMED(QXAV_S_WRONG_STATE),
        NAMED(QXAV_E_INVALID_DATA),
        NAMED(QXAV_E_INVALID_HEADER),
        NAMED(QXAV_E_DISABLED),
        NAMED(QXAV_E_INVALID_VERSION),
        NAMED(QXAV_E_STILLIMAGE_LOCKED),
        NAMED(QXAV_E_DVR_DISCARDED_DATA),
        NAMED(QXAV_E_DVR_NO_RECORDINGS),
        NAMED(QXAV_E_DVR_CORRUPT_STUB_FILE),
        NAMED(QXAV_E_DVR_STOPPED),
        NAMED(QXAV_E_DVR_CHANGING_ATTRIBUTES),
        NAMED(QXAV_E_DVR_SUSPENDED),
        NAMED(QXAV_E_DVR_RECORDINGINUSE),
        NAMED(QXAV_E_RTSP_PARSING_STREAM),
        NAMED(QXAV_E_RTSP_DESCRIBE_FAILED),
        NAMED(QXAV_E_RTSP_SETUP_FAILED),
        NAMED(QXAV_E_RTSP_PLAY_FAILED),
        NAMED(QXAV_E_RTSP_PAUSE_FAILED),
        NAMED(QXAV_E_RTSP_TEARDOWN_FAILED),
        NAMED(QXAV_E_RTSP_OPTIONS_FAILED),
        NAMED(QXAV_E_RTSP_UNAUTHORIZED),
        NAMED(QXAV_E_RTSP_RECONNECT),
        NAMED(QXAV_E_RTSP_URL_NOT_FOUND),
        NAMED(QXAV_E_RTSP_BAD_MEDIATYPE),
        NAMED(QXAV_E_BAD_MULTICAST_ADDRESS),
        NAMED(QXAV_E_BAD_URL_OPTION),
        NAMED(QXAV_E_BAD_INTERLEAVE_OPTION),
        NAMED(QXAV_E_HTTP_GET_FAILED),
        NAMED(QXAV_E_SERVER_NOT_RESPONDING),
        NAMED(QXAV_E_ITEM_NOT_FOUND),
        NAMED(QXAV_E_TOO_MANY_CONNECTIONS),
        NAMED(QXAV_E_NO_MEDIA),
        NAMED(QXAV_E_BAD_COMMAND),
        NAMED(QXAV_E_FIELD_NOT_FOUND),
        NAMED(QXAV_E_SESSION_NOT_FOUND),
        NAMED(QXAV_E_OPTION_NOT_SUPPORTED),
        NAMED(QXAV_E_USER_EXISTS),
        NAMED(QXAV_E_AUTHENTICATION_REQUIRED),
        NAMED(QXAV_E_CUDA_DEVICE_NOT_AVAILABLE),
        NAMED(QXAV_E_SSE4_NOT_AVAILABLE),
        NAMED(QXAV_E_ABORT_WAIT_RESET_SOURCE),
        NAMED(QXAV_E_ABORT_WAIT_STOP),
        NAMED(QXAV_E_NO_SAMPLE_RETRY),
        NAMED(QXAV_E_CUDA_OLD_VERSION),
        NAMED(QXAV_E_CUDA_ERROR),
        NAMED(QXAV_E_CUDA_TOO_MANY_CONTEXTS),
        NAMED(QXAV_E_MAX_PINS_EXCEEDED),
        NAMED(QXAV_E_CUDA_DEVICE_CRASHED),
        NAMED(QXAV_E_CUDA_NVCUVENC_MISSING),
        NAMED(QXAV_E_WMVCORE_MISSING),
        NAMED(QXAV_E_MULTIPASS_NOT_SUPPORTED),
        NAMED(QXAV_E_DICOM_MPEG2_STREAM_INCOMPATIBLE),
        NAMED(QXAV_E_SCRAMBLED_CONTENT),
        NAMED(QXAV_E_TOO_MANY_CONVERSIONS),
        NAMED(E_NOTIMPL),
        NAMED(E_NOINTERFACE),
        NAMED(E_POINTER),
        NAMED(E_ABORT),
        NAMED(E_FAIL),
        NAMED(E_UNEXPECTED),
        NAMED(E_ACCESSDENIED),
        NAMED(E_HANDLE),
        NAMED(E_INVALIDARG),
        NAMED(VFW_S_STATE_INTERMEDIATE),
        NAMED(VFW_S_CANT_CUE),
        NAMED(VFW_E_INVALIDMEDIATYPE),
        NAMED(VFW_E_NO_ACCEPTABLE_TYPES),
        NAMED(VFW_E_INVALID_DIRECTION),
        NAMED(VFW_E_BUFFER_OVERFLOW),
        NAMED(VFW_E_BUFFERS_OUTSTANDING),
        NAMED(VFW_E_NOT_COMMITTED),
        NAMED(VFW_E_STATE_CHANGED),
        NAMED(VFW_E_NOT_STOPPED),
        NAMED(VFW_E_WRONG_STATE),
        NAMED(VFW_E_TYPE_NOT_ACCEPTED),
        NAMED(VFW_E_SAMPLE_REJECTED),
        NAMED(VFW_E_SAMPLE_REJECTED_EOS),
        NAMED(VFW_E_TIMEOUT),
        NAMED(VFW_E_INVALID_MEDIA_TYPE),
    };
#undef NAMED
    for (const auto& row : kNamed) {
        const std::string text = HResultName(row.hr);
        const std::string name = row.name;
        // A row's text is the bare name or the name, " - " and a description. Asking for the
        // separator keeps a longer name from passing for a shorter one, such as
        // VFW_E_SAMPLE_REJECTED_EOS for VFW_E_SAMPLE_REJECTED.
        EXPECT_TRUE(text == name || text.rfind(name + " - ", 0) == 0) << name << ": " << text;
    }
}

TEST(HResultName, TwoCodesWithoutRowsKeepTheirTexts) {
    // These texts contain the code and so cannot be fixed strings. All four are requested before
    // any is compared, to show that a later call leaves the earlier ones intact, within each kind
    // and across the two.
    const char* first = HResultName(HResult(0x12345678));
    const char* second = HResultName(HResult(0x23456789));
    const char* firstWinsock = HResultName(HResult(0x80072711));
    const char* secondWinsock = HResultName(HResult(0x80072712));
    EXPECT_STREQ(first, "0x12345678");
    EXPECT_STREQ(second, "0x23456789");
    EXPECT_STREQ(firstWinsock, "Unknown Winsock error (10001=0x00002711)");
    EXPECT_STREQ(secondWinsock, "Unknown Winsock error (10002=0x00002712)");
}

TEST_F(ValueTextTest, HResultTextOnlyWhileTracing) {
    // Without the enable bit HResultText gives an empty string, unlike HResultName, whose tests
    // set no flags at all.
    SetFlags(kInitial);
    EXPECT_STREQ(HResultText(E_FAIL), "");
    SetFlags(kOnGrouped);
    EXPECT_STREQ(HResultText(E_FAIL), "E_FAIL");
}

}  // namespace
