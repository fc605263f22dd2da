#include "libtarnmux/callback_output.h"

#include "platform/win32/error_codes.h"

namespace tarn::libtarnmux {

HRESULT CCallbackOutput::WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) {
    if (!m_bOpen) return E_UNEXPECTED;
    // The callback cannot go back: the stream must arrive in one piece after another.
    if (llPosition != m_llSize) return HRESULT_FROM_WIN32(ERROR_SEEK);
    if (cb == 0) return S_OK;
    if (m_pWrite(m_pContext, pData, cb) != 0) {
        m_bFailed.store(true);
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
    m_llSize += static_cast<LONGLONG>(cb);
    return S_OK;
}

HRESULT CCallbackOutput::Commit() {
    if (!m_bOpen) return E_UNEXPECTED;
    m_bOpen = false;
    return S_OK;
}

}  // namespace tarn::libtarnmux
