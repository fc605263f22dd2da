/*
 * Produces timed samples of constant bytes for the benchmark graphs. Create fixes the media type
 * and buffer wishes, connecting the pin settles the allocator through DecideBufferSize, and only
 * then can DeliverSample obtain buffers. The list of filled buffers has no lock, so a pin takes
 * one delivering thread at a time.
 */
#include "bench/mux_inprocess/synthetic_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tests/support/single_media_type.h"

namespace {

// {7D2E41B0-5C3A-4F19-8E6D-2B9A0C4F7E11}
constexpr CLSID CLSID_BenchSyntheticSource = {
    0x7D2E41B0, 0x5C3A, 0x4F19, {0x8E, 0x6D, 0x2B, 0x9A, 0x0C, 0x4F, 0x7E, 0x11}};

}  // namespace

CSyntheticSourcePin::CSyntheticSourcePin(CSyntheticSourceFilter* pFilter, CCritSec* pLock,
                                         HRESULT* phr, const CMediaType& mediaType, LONG cbBuffer,
                                         LONG nBuffers)
    : CBaseOutputPin(L"synthetic source pin", pFilter, pLock, phr, L"Output"),
      m_MediaType(mediaType),
      m_cbBuffer(cbBuffer),
      m_nBuffers(nBuffers) {}

HRESULT CSyntheticSourcePin::DeliverSample(LONG cbData, REFERENCE_TIME rtStart,
                                           REFERENCE_TIME rtStop, bool bSyncPoint) {
    IMediaSample* pSample = nullptr;
    // With no flags set, this waits while downstream still holds every buffer, which paces the
    // source.
    HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* pBuffer = nullptr;
    hr = pSample->GetPointer(&pBuffer);
    if (SUCCEEDED(hr) && cbData > pSample->GetSize()) hr = E_INVALIDARG;
    // The whole buffer is filled, not just cbData bytes, so a later, longer sample in it needs no
    // writing. With two buffers in rotation the memset runs twice and then no more.
    if (SUCCEEDED(hr) && std::find(m_Filled.begin(), m_Filled.end(), pBuffer) == m_Filled.end()) {
        std::memset(pBuffer, 0x47, static_cast<size_t>(pSample->GetSize()));
        m_Filled.push_back(pBuffer);
    }
    if (SUCCEEDED(hr)) hr = pSample->SetActualDataLength(cbData);
    if (SUCCEEDED(hr)) hr = pSample->SetTime(&rtStart, &rtStop);
    if (SUCCEEDED(hr)) hr = pSample->SetSyncPoint(bSyncPoint ? TRUE : FALSE);
    if (SUCCEEDED(hr)) hr = Deliver(pSample);
    // Reached after a failed step too, so the buffer can return to the allocator either way.
    pSample->Release();
    return hr;
}

HRESULT CSyntheticSourcePin::CheckMediaType(const CMediaType* pmt) {
    return CheckSingleMediaType(m_MediaType, pmt);
}

HRESULT CSyntheticSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
    return GetSingleMediaType(m_MediaType, iPosition, pmt);
}

HRESULT CSyntheticSourcePin::DecideBufferSize(IMemAllocator* pAlloc,
                                              ALLOCATOR_PROPERTIES* pRequest) {
    if (pAlloc == nullptr || pRequest == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    // The larger wish wins: a request for 1 buffer of 2048 bytes against the pin's 4 of 4096 gives
    // 4 of 4096, while a request for 8 buffers stays 8.
    wanted.cBuffers = std::max(pRequest->cBuffers, m_nBuffers);
    wanted.cbBuffer = std::max(pRequest->cbBuffer, m_cbBuffer);
    wanted.cbAlign = std::max(pRequest->cbAlign, LONG{1});
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed with less than was asked, and a buffer that is too small would make
    // DeliverSample return E_INVALIDARG.
    return actual.cBuffers >= wanted.cBuffers && actual.cbBuffer >= wanted.cbBuffer ? S_OK : E_FAIL;
}

CSyntheticSourceFilter::CSyntheticSourceFilter(const CMediaType& mediaType, LONG cbBuffer,
                                               LONG nBuffers, HRESULT* phr)
    : CBaseFilter(L"synthetic source", nullptr, &m_csFilter, CLSID_BenchSyntheticSource, phr),
      m_Pin(this, &m_csFilter, phr, mediaType, cbBuffer, nBuffers) {}

HRESULT CSyntheticSourceFilter::Create(const CMediaType& mediaType, LONG cbBuffer, LONG nBuffers,
                                       CSyntheticSourceFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CSyntheticSourceFilter(mediaType, cbBuffer, nBuffers, &hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    pFilter->NonDelegatingAddRef();
    // A constructor returns nothing, so a failure in the base or the pin shows up here through hr.
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}
