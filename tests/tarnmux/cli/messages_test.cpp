#include "apps/tarnmux/cli/messages.h"

#include <gtest/gtest.h>

#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"

namespace {

TEST(Messages, FailureTextGivesWordsThenTheCodesName) {
    struct Case {
        const char* pszWhat;
        HRESULT hr;
        const char* pszText;
    };
    const Case cases[] = {
        {"cannot write", HRESULT_FROM_WIN32(ERROR_DISK_FULL),
         "cannot write: disk full (0x80070070)"},
        {"cannot write", HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE),
         "cannot write: file too large (0x800700DF)"},
        {"cannot open", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         "cannot open: no such file or directory (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))"},
        {"cannot read", E_OUTOFMEMORY, "cannot read: out of memory (E_OUTOFMEMORY)"},
        // A code without words still shows its name, never only a bare number.
        {"cannot connect", HResult(0x80041234), "cannot connect (0x80041234)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureText(c.pszWhat, c.hr), c.pszText);
    }
}

TEST(Messages, StandardStreamsAreNamedInWords) {
    EXPECT_EQ(InputDisplayName("-"), "standard input");
    EXPECT_EQ(OutputDisplayName("-"), "standard output");
    EXPECT_EQ(InputDisplayName("./-"), "./-");
    EXPECT_EQ(OutputDisplayName("out.mpg"), "out.mpg");
}

}  // namespace
