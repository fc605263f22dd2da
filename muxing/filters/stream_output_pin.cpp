/*
 * The pin's side of connecting is answered from m_pFacts, which is asked anew on each call. A
 * proposed type is compared with the one the stream offers, and the buffer request is raised to
 * the stream's needs before it goes to the allocator.
 */
#include "muxing/filters/stream_output_pin.h"

#include <algorithm>

namespace tarn::tarnmux {

CStreamOutputPin::CStreamOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                                   HRESULT* phr, const IStreamFacts* pFacts)
    : CBaseOutputPin(pObjectName, pFilter, pLock, phr, L"Output"), m_pFacts(pFacts) {}

HRESULT CStreamOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    CMediaType offered;
    const HRESULT hr = m_pFacts->GetMediaType(&offered);
    if (FAILED(hr)) return hr;
    // S_FALSE means refused yet passes SUCCEEDED, so callers must compare with S_OK.
    return *pmt == offered ? S_OK : S_FALSE;
}

HRESULT CStreamOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return m_pFacts->GetMediaType(pmt);
}

HRESULT CStreamOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    if (pAlloc == nullptr || pRequest == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES wanted;
    wanted.cBuffers = std::max<LONG>(pRequest->cBuffers, m_pFacts->MinBuffers());
    wanted.cbBuffer = std::max<LONG>(pRequest->cbBuffer, static_cast<LONG>(m_pFacts->BufferBytes()));
    // An alignment of 0 is not valid for an allocator; 1 means no constraint.
    wanted.cbAlign = std::max<LONG>(pRequest->cbAlign, 1);
    wanted.cbPrefix = std::max<LONG>(pRequest->cbPrefix, 0);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less: 4 buffers wanted and 2 granted fails here,
    // while more than wanted is accepted.
    if (actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer) return E_FAIL;
    return S_OK;
}

}  // namespace tarn::tarnmux
