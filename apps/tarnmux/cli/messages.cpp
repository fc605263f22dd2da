#include "apps/tarnmux/cli/messages.h"

#include <cstdio>

#include "apps/tarnmux/cli/command_line.h"
#include "apps/tarnmux/cli/result_words.h"
#include "muxing/parsers/system_error_text.h"
#include "platform/win32/result_codes.h"
#include "trace/value_text.h"

std::string FailureText(const char* pszWhat, HRESULT hr, int nErrno) {
    std::string text = pszWhat;
    // The system's words say it all; the code it was carried in is the filter's business.
    if (const int err = nErrno != 0 ? nErrno : tarn::tarnmux::ErrnoFromResult(hr); err != 0) {
        return text + ": " + tarn::tarnmux::SystemErrorText(err);
    }
    if (const char* pszWords = FindResultWords(hr)) {
        text += ": ";
        text += pszWords;
    }
    text += " (";
    text += HResultName(hr);
    text += ")";
    return text;
}

void ReportMessage(const char* pszSubject, const std::string& text) {
    if (pszSubject != nullptr) {
        std::fprintf(stderr, "tarnmux: %s: %s\n", pszSubject, text.c_str());
    } else {
        std::fprintf(stderr, "tarnmux: %s\n", text.c_str());
    }
}

void ReportFailure(const char* pszSubject, const char* pszWhat, HRESULT hr, int nErrno) {
    ReportMessage(pszSubject, FailureText(pszWhat, hr, nErrno));
}

void ReportSummaryNotWritten(int nErrno, const std::string& made) {
    const std::string what = made + "; only the JSON summary could not be written";
    ReportFailure("standard output", what.c_str(), E_FAIL, nErrno);
}

void ReportUsageError(const std::string& text) {
    ReportMessage(nullptr, text);
    std::fputs("Try 'tarnmux --help' for more information.\n", stderr);
}

std::string InputDisplayName(const std::string& path) {
    return path == kStandardStreamName ? "standard input" : path;
}

std::string OutputDisplayName(const std::string& path) {
    return path == kStandardStreamName ? "standard output" : path;
}
