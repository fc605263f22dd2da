/*
 * Terminates the benchmark graph: the pin admits one stream type, lets the base class vet each
 * sample, then adds to atomic counters, so the totals can be read from a thread other than the
 * delivering one.
 */
#include "bench/mux_inprocess/discard_sink.h"

#include <new>

#include "platform/dshow/media_guids.h"

namespace {

// {7D2E41B0-5C3A-4F19-8E6D-2B9A0C4F7E12}
constexpr CLSID CLSID_BenchDiscardSink = {
    0x7D2E41B0, 0x5C3A, 0x4F19, {0x8E, 0x6D, 0x2B, 0x9A, 0x0C, 0x4F, 0x7E, 0x12}};

}  // namespace

CDiscardSinkPin::CDiscardSinkPin(CDiscardSinkFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(L"discard sink pin", pFilter, pLock, phr, L"Input") {}

HRESULT CDiscardSinkPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    return *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_MPEG1System
               ? S_OK
               : S_FALSE;
}

HRESULT CDiscardSinkPin::Receive(IMediaSample* pSample) {
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE is a success code, so the test is for S_OK itself; a sample the base did not take is
    // not counted.
    if (hr != S_OK) return hr;
    m_llBytes.fetch_add(pSample->GetActualDataLength());
    return S_OK;
}

HRESULT CDiscardSinkPin::EndOfStream() {
    m_nEndOfStreams.fetch_add(1);
    return S_OK;
}

CDiscardSinkFilter::CDiscardSinkFilter(HRESULT* phr)
    : CBaseFilter(L"discard sink", nullptr, &m_csFilter, CLSID_BenchDiscardSink, phr),
      m_Pin(this, &m_csFilter, phr) {}

HRESULT CDiscardSinkFilter::Create(CDiscardSinkFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CDiscardSinkFilter(&hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    // Taken before hr is checked: the failure path disposes of the object by releasing this
    // reference, and the success path passes it to the caller.
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}
