#include "muxing/parsers/parse_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "muxing/parsers/system_error_text.h"

namespace tarn::tarnmux {

HRESULT CParseError::Set(HRESULT hr, const char* pszFormat, ...) {
    m_hr = hr;
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(m_szText, sizeof m_szText, pszFormat, args);
    va_end(args);
    return hr;
}

HRESULT CParseError::SetReadFailure(HRESULT hr, LONGLONG llOffset, int nErrno) {
    // The read may have failed on the read-ahead thread: its errno is not this thread's.
    const int err = nErrno != 0 ? nErrno : ErrnoFromResult(hr);
    if (err == 0) {
        return Set(hr, "reading failed at offset %lld", static_cast<long long>(llOffset));
    }
    return Set(hr, "reading failed at offset %lld: %s", static_cast<long long>(llOffset),
               SystemErrorText(err).c_str());
}

}  // namespace tarn::tarnmux
