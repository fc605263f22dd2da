#include "apps/tarnmux/cli/messages.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"

namespace {

TEST(Messages, FailureTextGivesTheSystemsWordsElseTheCodesWordsAndName) {
    struct Case {
        const char* pszWhat;
        HRESULT hr;
        int nErrno;
        const char* pszText;
    };
    const Case cases[] = {
        // A code that stands for an errno: the system's words alone.
        {"cannot write", HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0,
         "cannot write: No space left on device"},
        {"cannot write", HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), 0,
         "cannot write: File too large"},
        {"cannot open", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0,
         "cannot open: No such file or directory"},
        // The errno kept by the file code wins over the code it was mapped to.
        {"cannot create the output", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), EISDIR,
         "cannot create the output: Is a directory"},
        {"cannot create the output", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 0,
         "cannot create the output: Permission denied"},
        // No system call behind it: the code's words and name.
        {"cannot read", E_OUTOFMEMORY, 0, "cannot read: out of memory (E_OUTOFMEMORY)"},
        // A code without words still shows its name, never only a bare number.
        {"cannot connect", HResult(0x80041234), 0, "cannot connect (0x80041234)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureText(c.pszWhat, c.hr, c.nErrno), c.pszText);
    }
}

TEST(Messages, StandardStreamsAreNamedInWords) {
    EXPECT_EQ(InputDisplayName("-"), "standard input");
    EXPECT_EQ(OutputDisplayName("-"), "standard output");
    EXPECT_EQ(InputDisplayName("./-"), "./-");
    EXPECT_EQ(OutputDisplayName("out.mpg"), "out.mpg");
}

}  // namespace
