/*
 * A DirectShow source filter with one output pin that sends a sample only when the test calls
 * Send, on the caller's thread. Create builds the filter around a media type and a buffer request.
 * When the pin is connected, the request is merged with the downstream pin's and the agreed size
 * kept. Send then needs a connected pin with its allocator committed, and takes one buffer from it
 * for each sample.
 */
#include "tests/muxrig/manual_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tests/support/single_media_type.h"

namespace {

// {5C1E7F3A-2B4D-4E8A-9C61-7A0D3E2F1B11}
constexpr CLSID CLSID_TestManualSource = {
    0x5C1E7F3A, 0x2B4D, 0x4E8A, {0x9C, 0x61, 0x7A, 0x0D, 0x3E, 0x2F, 0x1B, 0x11}};

}  // namespace

CManualSourcePin::CManualSourcePin(CManualSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                   const CMediaType& mediaType, const ALLOCATOR_PROPERTIES& request)
    : CBaseOutputPin(L"test manual source pin", pFilter, pLock, phr, L"Output"),
      m_Request(request) {
    const HRESULT hr = m_MediaType.Set(mediaType);
    // Written only on failure, so that success here does not hide an error the base class has
    // already reported.
    if (FAILED(hr) && phr != nullptr) *phr = hr;
}

HRESULT CManualSourcePin::Send(const MANUAL_SAMPLE& sample) {
    IMediaSample* pSample = nullptr;
    // With no flags set this waits until a buffer is free, so a downstream filter that holds all
    // of them blocks the caller.
    HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (pSample == nullptr) return E_POINTER;
    BYTE* pBuffer = nullptr;
    hr = pSample->GetPointer(&pBuffer);
    if (SUCCEEDED(hr)) {
        // Data longer than the buffer is cut to fit and a negative length becomes 0: 5000 bytes
        // for a 4096-byte buffer send 4096.
        const LONG cb = std::clamp<LONG>(sample.cbData, 0, pSample->GetSize());
        if (cb > 0 && sample.pbData != nullptr) std::memcpy(pBuffer, sample.pbData, cb);
        hr = pSample->SetActualDataLength(cb);
    }
    if (SUCCEEDED(hr)) {
        REFERENCE_TIME rtStart = sample.rtStart;
        REFERENCE_TIME rtStop = sample.rtStop;
        // Null pointers mean no time: without a valid start both are null, and a start alone may
        // go without a stop.
        hr = pSample->SetTime(sample.bTimeValid ? &rtStart : nullptr,
                              sample.bTimeValid && sample.bStopValid ? &rtStop : nullptr);
    }
    if (SUCCEEDED(hr)) hr = pSample->SetSyncPoint(sample.bSyncPoint ? TRUE : FALSE);
    if (SUCCEEDED(hr)) hr = pSample->SetDiscontinuity(sample.bDiscontinuity ? TRUE : FALSE);
    if (SUCCEEDED(hr)) hr = Deliver(pSample);
    // The steps above are skipped after a failure but still lead here, so the reference is given
    // back on each path that got a buffer.
    pSample->Release();
    return hr;
}

HRESULT CManualSourcePin::CheckMediaType(const CMediaType* pmt) {
    return CheckSingleMediaType(m_MediaType, pmt);
}

HRESULT CManualSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
    return GetSingleMediaType(m_MediaType, iPosition, pmt);
}

HRESULT CManualSourcePin::DecideBufferSize(IMemAllocator* pAlloc,
                                           ALLOCATOR_PROPERTIES* pRequest) {
    if (pAlloc == nullptr || pRequest == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES wanted;
    // The larger of both requests wins, field by field, with at least 1 except for the prefix: 2
    // buffers asked for downstream and 4 here make 4.
    wanted.cBuffers = std::max({pRequest->cBuffers, m_Request.cBuffers, LONG{1}});
    wanted.cbBuffer = std::max({pRequest->cbBuffer, m_Request.cbBuffer, LONG{1}});
    wanted.cbAlign = std::max({pRequest->cbAlign, m_Request.cbAlign, LONG{1}});
    wanted.cbPrefix = std::max(pRequest->cbPrefix, m_Request.cbPrefix);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than asked, so the result is checked for count
    // and size.
    if (actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer) return E_FAIL;
    m_cbAgreed = actual.cbBuffer;
    return S_OK;
}

CManualSourceFilter::CManualSourceFilter(const CMediaType& mediaType,
                                         const ALLOCATOR_PROPERTIES& request, HRESULT* phr)
    : CBaseFilter(L"test manual source", nullptr, &m_csFilter, CLSID_TestManualSource, phr),
      m_Pin(this, &m_csFilter, phr, mediaType, request) {}

HRESULT CManualSourceFilter::Create(const CMediaType& mediaType,
                                    const ALLOCATOR_PROPERTIES& request,
                                    CManualSourceFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    // Must start as success, because the pin's constructor writes to it only on failure.
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CManualSourceFilter(mediaType, request, &hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    // A new object has a count of 0. This reference passes to the caller on success, and releasing
    // it on failure destroys the filter.
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}
