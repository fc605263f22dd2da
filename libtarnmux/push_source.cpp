/*
 * Cuts each pushed frame into samples no larger than the allocator's buffer and sends them to the
 * connected pin one after another on the caller's thread. Active must succeed before DeliverFrame,
 * because it fetches the piece size that the frames are cut by. The filter owns the stream facts,
 * and its pin reads them through a plain pointer.
 */
#include "libtarnmux/push_source.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "libtarnmux/lent_sample.h"

namespace tarn::libtarnmux {

namespace {

// {6B0F3C1E-58D2-4A77-9E1B-3C5D7A9F2E43}
constexpr CLSID CLSID_TarnPushSource = {
    0x6B0F3C1E, 0x58D2, 0x4A77, {0x9E, 0x1B, 0x3C, 0x5D, 0x7A, 0x9F, 0x2E, 0x43}};

}  // namespace

CPushSourcePin::CPushSourcePin(CPushSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               const IStreamFacts* pFacts)
    : CStreamOutputPin(L"libtarnmux source pin", pFilter, pLock, phr, pFacts) {}

HRESULT CPushSourcePin::Active() {
    const HRESULT hr = CStreamOutputPin::Active();
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES properties{};
    const HRESULT hrProperties = m_pAllocator->GetProperties(&properties);
    // A buffer size of 0 or less would give no usable piece size, so the base class's activation
    // is undone and the start fails.
    if (FAILED(hrProperties) || properties.cbBuffer <= 0) {
        CStreamOutputPin::Inactive();
        return FAILED(hrProperties) ? hrProperties : E_UNEXPECTED;
    }
    m_cbPiece = static_cast<size_t>(properties.cbBuffer);
    return hr;
}

HRESULT CPushSourcePin::DeliverFrame(const PUSHED_FRAME& frame) {
    const size_t cbPiece = m_cbPiece;
    // Still 0 when no Active has succeeded; without this check the loop below would take pieces of
    // 0 bytes and never end.
    if (cbPiece == 0) return VFW_E_NOT_COMMITTED;
    size_t cbDone = 0;
    bool bFirst = true;
    while (cbDone < frame.cbData) {
        // With pieces of 4096 bytes, a frame of 10000 goes out as 4096, 4096 and 1808; an empty
        // frame sends nothing and returns S_OK.
        const size_t cb = std::min(frame.cbData - cbDone, cbPiece);
        CLentSample sample(frame.pData + cbDone, static_cast<LONG>(cb));
        const bool bTimed = bFirst && frame.bTimeValid;
        REFERENCE_TIME rtStart = frame.rtStart;
        REFERENCE_TIME rtStop = frame.rtStop;
        sample.SetTime(bTimed ? &rtStart : nullptr, bTimed ? &rtStop : nullptr);
        sample.SetSyncPoint(bTimed && frame.bSyncPoint ? TRUE : FALSE);
        // The decoding time rides as the media time of the unit's first sample; its stop is
        // the decoding start plus the unit's duration.
        if (bTimed && frame.bDecodeTimeValid) {
            LONGLONG llDecodeStart = frame.rtDecode;
            LONGLONG llDecodeStop = frame.rtDecode + (frame.rtStop - frame.rtStart);
            sample.SetMediaTime(&llDecodeStart, &llDecodeStop);
        }
        const HRESULT hr = Deliver(&sample);
        // A receiver that kept the sample would read the application's bytes after the call.
        if (sample.Borrowed()) std::abort();
        // S_FALSE ends the frame as well as a failure does; the pieces before it have already gone
        // downstream.
        if (hr != S_OK) return hr;
        cbDone += cb;
        bFirst = false;
    }
    return S_OK;
}

// m_pFacts is declared before m_Pin, so it is filled by the time the pin takes its pointer.
CPushSourceFilter::CPushSourceFilter(std::unique_ptr<IStreamFacts> pFacts, HRESULT* phr)
    : CBaseFilter(L"libtarnmux source", nullptr, &m_csFilter, CLSID_TarnPushSource, phr),
      m_pFacts(std::move(pFacts)),
      m_Pin(this, &m_csFilter, phr, m_pFacts.get()) {}

HRESULT CPushSourceFilter::Create(std::unique_ptr<IStreamFacts> pFacts,
                                  CPushSourceFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (pFacts == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CPushSourceFilter(std::move(pFacts), &hr);
    if (pFilter == nullptr) return E_OUTOFMEMORY;
    // Taken before hr is checked, so that the release on failure destroys the filter.
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

}  // namespace tarn::libtarnmux
