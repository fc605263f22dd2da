/*
 * Looks up a failure code in a small fixed table and returns its phrase, or null so that the
 * caller can find words elsewhere.
 */
#include "apps/tarnmux/cli/result_words.h"

#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"

namespace {

struct RESULT_WORDS {
    HRESULT hr;
    const char* pszWords;
};

// Puts a Win32 code into HRESULT form, the form callers pass in: ERROR_HANDLE_EOF, 38, becomes
// 0x80070026.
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

}  // namespace

const char* FindResultWords(HRESULT hr) {
    for (const RESULT_WORDS& entry : kResultWords) {
        if (entry.hr == hr) return entry.pszWords;
    }
    return nullptr;
}
