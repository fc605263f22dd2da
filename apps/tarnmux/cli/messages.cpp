/*
 * Words the command line's messages and prints them to standard error. The failure reports get
 * their text from FailureText, which prefers an errno's words over those of the result code, and
 * they end in ReportMessage, as usage errors do. The remaining functions turn file names and
 * stream ids into the words that callers put into such messages.
 */
#include "apps/tarnmux/cli/messages.h"

#include <cstdio>

#include "apps/tarnmux/cli/command_line.h"
#include "muxing/parsers/system_error_text.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"
#include "trace/value_text.h"

namespace {

struct RESULT_WORDS {
    HRESULT hr;
    const char* pszWords;
};

// Wraps a Win32 code as a failure HRESULT: ERROR_MOD_NOT_FOUND, 126 or 0x7E, becomes 0x8007007E.
constexpr HRESULT FromWin32(DWORD dwError) { return HRESULT_FROM_WIN32(dwError); }

// Codes that stand for an errno get the system's words instead (ErrnoFromResult).
constexpr RESULT_WORDS kResultWords[] = {
    {FromWin32(ERROR_HANDLE_EOF), "unexpected end of file"},
    {FromWin32(ERROR_MOD_NOT_FOUND), "module not found"},
    {FromWin32(ERROR_PROC_NOT_FOUND), "entry point not found"},
    {FromWin32(ERROR_GEN_FAILURE), "system call failed"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_NOTIMPL, "not implemented"},
    {E_ABORT, "aborted"},
    {E_FAIL, "unspecified failure"},
    {E_UNEXPECTED, "unexpected failure"},
};

// A short lower-case phrase ("out of memory", "module not found") for the codes that stand for
// no errno, else null.
const char* FindResultWords(HRESULT hr) {
    for (const RESULT_WORDS& entry : kResultWords) {
        if (entry.hr == hr) return entry.pszWords;
    }
    return nullptr;
}

}  // namespace

// A non-zero nErrno wins over whatever hr stands for, so hr matters only when the caller has no
// errno. Without one, "cannot mux" with E_OUTOFMEMORY reads "cannot mux: out of memory
// (E_OUTOFMEMORY)".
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
    // E_FAIL is a fallback: it shows up in the text only when nErrno is 0.
    ReportFailure("standard output", what.c_str(), E_FAIL, nErrno);
}

void ReportUsageError(const std::string& text) {
    ReportMessage(nullptr, text);
    std::fputs("Try 'tarnmux --help' for more information.\n", stderr);
}

std::string InputDisplayName(const std::string& path) {
    // The whole argument must match, so a file given as "./-" keeps its own name.
    return path == kStandardStreamName ? "standard input" : path;
}

std::string OutputDisplayName(const std::string& path) {
    return path == kStandardStreamName ? "standard output" : path;
}

const char* StreamKindText(BYTE bStreamId) {
    // The ranges are tested first, which leaves the switch only ids below 0xC0. 0xC5 is audio and
    // 0xE0 video, while 0xBA, the pack header's start code, falls through to "not a stream".
    if (bStreamId >= 0xC0 && bStreamId <= 0xDF) return "MPEG audio";
    if (bStreamId >= 0xE0 && bStreamId <= 0xEF) return "MPEG video";
    if (bStreamId >= 0xF0) return "reserved data";
    switch (bStreamId) {
        case 0xB8:
            return "all audio streams";
        case 0xB9:
            return "all video streams";
        case 0xBC:
            return "reserved";
        case 0xBD:
            return "private stream 1";
        case 0xBE:
            return "padding";
        case 0xBF:
            return "private stream 2";
        default:
            return "not a stream";
    }
}
