/*
 * Keeps the start and stop of the latest sample and answers position queries from them, converted
 * through the seeking base. SetTimes replaces the pair, ResetTimes withdraws it and GetMediaTime
 * copies it out, all under one lock, so a query never mixes the times of two samples.
 */
#include "MPEGMux/common/mux_pos_pass_thru.h"

#include "platform/dshow/media_guids.h"

CMuxPosPassThru::CMuxPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin) {}

CMuxPosPassThru::~CMuxPosPassThru() = default;

void CMuxPosPassThru::SetTimes(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
    CAutoLock lock(&m_csTimes);
    m_rtLastStart = rtStart;
    m_rtLastStop = rtStop;
    m_bNoTimes = false;
}

void CMuxPosPassThru::ResetTimes() {
    CAutoLock lock(&m_csTimes);
    m_rtLastStart = 0;
    m_rtLastStop = 0;
    m_bNoTimes = true;
}

HRESULT CMuxPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) {
    if (pStartTime == nullptr) return E_POINTER;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    {
        CAutoLock lock(&m_csTimes);
        if (m_bNoTimes) return E_FAIL;
        rtStart = m_rtLastStart;
        rtStop = m_rtLastStop;
    }
    // The conversion calls upstream, so it runs without the lock that the streaming thread
    // takes for every sample.
    HRESULT hr = ConvertTimeFormat(pStartTime, nullptr, rtStart, &TIME_FORMAT_MEDIA_TIME);
    if (pEndTime != nullptr && SUCCEEDED(hr)) {
        hr = ConvertTimeFormat(pEndTime, nullptr, rtStop, &TIME_FORMAT_MEDIA_TIME);
    }
    // If either conversion fails, both results become the unconverted times, so start and stop
    // stay in the same unit. The caller still gets S_OK.
    if (FAILED(hr)) {
        *pStartTime = rtStart;
        if (pEndTime != nullptr) *pEndTime = rtStop;
    }
    return S_OK;
}
