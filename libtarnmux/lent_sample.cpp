/*
 * Serves the media sample calls over a buffer that is fixed when the sample is built; the data
 * calls hand out or check that pointer and length and change neither. The presentation time, the
 * media time and the sync flag are plain fields that the setters fill. Each time pair has a flag
 * of its own, so that a getter can tell an unset pair from one that begins at 0.
 */
#include "libtarnmux/lent_sample.h"

namespace tarn::libtarnmux {

HRESULT CLentSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        // This reference keeps Borrowed() true until the receiver releases it.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CLentSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = m_pData;
    return S_OK;
}

HRESULT CLentSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (!m_bTimed) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_rtStart;
    *pTimeEnd = m_rtStop;
    return S_OK;
}

HRESULT CLentSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // A null start clears the pair, and a null end makes it empty: a start of 400000 without an
    // end reads back as 400000 to 400000.
    m_bTimed = pTimeStart != nullptr;
    m_rtStart = m_bTimed ? *pTimeStart : 0;
    m_rtStop = m_bTimed && pTimeEnd != nullptr ? *pTimeEnd : m_rtStart;
    return S_OK;
}

HRESULT CLentSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (!m_bMediaTimed) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_llMediaStart;
    *pTimeEnd = m_llMediaStop;
    return S_OK;
}

HRESULT CLentSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    m_bMediaTimed = pTimeStart != nullptr;
    m_llMediaStart = m_bMediaTimed ? *pTimeStart : 0;
    m_llMediaStop = m_bMediaTimed && pTimeEnd != nullptr ? *pTimeEnd : m_llMediaStart;
    return S_OK;
}

HRESULT CLentSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_bSync = bIsSyncPoint != FALSE;
    return S_OK;
}

HRESULT CLentSample::SetActualDataLength(LONG length) {
    // The lent bytes are what they are.
    return length == m_cbData ? S_OK : VFW_E_BUFFER_OVERFLOW;
}

HRESULT CLentSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr) return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE with a null type means that the format has not changed since the connection.
    return S_FALSE;
}

}  // namespace tarn::libtarnmux
