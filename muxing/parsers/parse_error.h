// Why a parser refused or stopped: a result code and the reason in words.
#pragma once

#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

class CParseError {
public:
    // Records hr and the printf-style reason; returns hr so callers can write
    // `return m_Error.Set(...)`.
    HRESULT Set(HRESULT hr, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));
    // A failed read: the system's words for nErrno, else for the errno that hr stands for.
    HRESULT SetReadFailure(HRESULT hr, LONGLONG llOffset, int nErrno);

    HRESULT Result() const { return m_hr; }
    // Empty while nothing failed.
    const char* Text() const { return m_szText; }

private:
    HRESULT m_hr = S_OK;
    char m_szText[256] = {};
};

}  // namespace tarn::tarnmux
