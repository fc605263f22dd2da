#include "libtarnmux/push_source.h"

#include <algorithm>
#include <new>

#include "platform/win32/copy_memory.h"

namespace tarn::libtarnmux {

namespace {

// {6B0F3C1E-58D2-4A77-9E1B-3C5D7A9F2E43}
constexpr CLSID CLSID_TarnPushSource = {
    0x6B0F3C1E, 0x58D2, 0x4A77, {0x9E, 0x1B, 0x3C, 0x5D, 0x7A, 0x9F, 0x2E, 0x43}};

}  // namespace

CPushSourcePin::CPushSourcePin(CPushSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               const IStreamFacts* pFacts)
    : CStreamOutputPin(L"libtarnmux source pin", pFilter, pLock, phr, pFacts) {}

HRESULT CPushSourcePin::DeliverFrame(const PUSHED_FRAME& frame) {
    size_t cbDone = 0;
    bool bFirst = true;
    while (cbDone < frame.cbData) {
        IMediaSample* pSample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* pBuffer = nullptr;
        hr = pSample->GetPointer(&pBuffer);
        const LONG cbBuffer = pSample->GetSize();
        if (SUCCEEDED(hr) && cbBuffer <= 0) hr = E_UNEXPECTED;
        if (FAILED(hr)) {
            pSample->Release();
            return hr;
        }
        const size_t cb = std::min(frame.cbData - cbDone, static_cast<size_t>(cbBuffer));
        CopyMemory(pBuffer, frame.pData + cbDone, cb);
        pSample->SetActualDataLength(static_cast<LONG>(cb));
        const bool bTimed = bFirst && frame.bTimeValid;
        REFERENCE_TIME rtStart = frame.rtStart;
        REFERENCE_TIME rtStop = frame.rtStop;
        pSample->SetTime(bTimed ? &rtStart : nullptr, bTimed ? &rtStop : nullptr);
        pSample->SetSyncPoint(bTimed && frame.bSyncPoint ? TRUE : FALSE);
        pSample->SetDiscontinuity(FALSE);
        pSample->SetPreroll(FALSE);
        hr = Deliver(pSample);
        pSample->Release();
        if (hr != S_OK) return hr;
        cbDone += cb;
        bFirst = false;
    }
    return S_OK;
}

CPushSourceFilter::CPushSourceFilter(std::unique_ptr<IStreamFacts> pFacts, HRESULT* phr)
    : CBaseFilter(L"libtarnmux source", nullptr, &m_csFilter, CLSID_TarnPushSource, phr),
      m_pFacts(std::move(pFacts)),
      m_pin(this, &m_csFilter, phr, m_pFacts.get()) {}

HRESULT CPushSourceFilter::Create(std::unique_ptr<IStreamFacts> pFacts,
                                  CPushSourceFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (pFacts == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CPushSourceFilter(std::move(pFacts), &hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

}  // namespace tarn::libtarnmux
