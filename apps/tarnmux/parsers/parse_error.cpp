/*
 * Records a failure as its HRESULT and a formatted text, cut to fit a fixed buffer, and returns
 * the code so that a caller can pass it straight on.
 */
#include "apps/tarnmux/parsers/parse_error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarn::tarnmux {

HRESULT CParseError::Set(HRESULT hr, const char* pszFormat, ...) {
    m_hr = hr;
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(m_szText, sizeof m_szText, pszFormat, args);
    va_end(args);
    return hr;
}

HRESULT CParseError::SetReadFailure(HRESULT hr, LONGLONG llOffset) {
    // Taken first, before another library call can change it.
    const int err = errno;
    char szSystem[128];
    const char* pszSystem = strerror_r(err, szSystem, sizeof szSystem);
    return Set(hr, "reading failed at offset %lld: %s", static_cast<long long>(llOffset),
               pszSystem);
}

}  // namespace tarn::tarnmux
