/*
 * Connects an output pin to a downstream input pin and passes data to it. CheckConnect obtains the
 * peer's IMemInputPin, CompleteConnect then settles on an allocator, and Active commits it so that
 * buffers can be fetched and delivered. Samples travel through m_pInputPin, while end of stream,
 * flushes and segments go through the connected IPin. Inactive decommits but keeps the allocator
 * for the next Active; BreakConnect gives up both interfaces.
 */
#include "platform/dshow/strmbase/output_pin.h"

#include <new>

#include "platform/dshow/strmbase/allocator.h"

CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

// The qualified name makes plain that no derived override runs here; the derived part is already
// destroyed.
CBaseOutputPin::~CBaseOutputPin() { CBaseOutputPin::BreakConnect(); }

// Needs the m_pInputPin stored by CheckConnect; without it DecideAllocator returns E_POINTER.
HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/) {
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    IMemInputPin* pInput = nullptr;
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput));
    if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
    // An earlier check may have left an interface here without a BreakConnect in between; its
    // reference is dropped before the new one is stored.
    if (m_pInputPin != nullptr) m_pInputPin->Release();
    m_pInputPin = pInput;
    return S_OK;
}

// Both pointers are nulled after release, so a repeated call, such as the one from the destructor
// after a disconnect, does nothing.
HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::Active() {
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    // The error flag is cleared even when there is no allocator and the call then fails.
    m_bRunTimeError.store(false);
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    if (pPin == nullptr || ppAlloc == nullptr) return E_POINTER;
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }

    ALLOCATOR_PROPERTIES requested{};
    // The result is ignored: the request is only a hint, and a peer that leaves it untouched
    // yields zeros with an alignment of 1.
    pPin->GetAllocatorRequirements(&requested);
    if (requested.cbAlign == 0) requested.cbAlign = 1;

    // First the downstream pin's own allocator, then one of ours.
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    // Attempt 0 judges the hr of GetAllocator above, attempt 1 that of InitAllocator. If the peer
    // offers an allocator but DecideBufferSize rejects it, that one is released and ours goes
    // through the same steps. The result returned after two failures is the second one's.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) hr = InitAllocator(ppAlloc);
        if (SUCCEEDED(hr)) {
            // Each attempt starts from a fresh copy, as DecideBufferSize may change the properties
            // it is given.
            ALLOCATOR_PROPERTIES properties = requested;
            hr = DecideBufferSize(*ppAlloc, &properties);
            if (SUCCEEDED(hr)) {
                // FALSE tells the peer that the samples are not read-only. On success the
                // reference stays in *ppAlloc for the caller.
                hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
                if (SUCCEEDED(hr)) return S_OK;
            }
        }
        if (*ppAlloc != nullptr) {
            (*ppAlloc)->Release();
            *ppAlloc = nullptr;
        }
    }
    return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    if (ppAlloc == nullptr) return E_POINTER;
    *ppAlloc = nullptr;
    HRESULT hr = S_OK;
    auto* pAllocator = new (std::nothrow) CMemAllocator(nullptr, nullptr, &hr);
    if (pAllocator == nullptr) return E_OUTOFMEMORY;
    // A CUnknown count starts at 0, so this takes the first reference; on failure the matching
    // release destroys the object.
    pAllocator->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pAllocator->NonDelegatingRelease();
        return hr;
    }
    *ppAlloc = pAllocator;
    return S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (ppSample == nullptr) return E_POINTER;
    *ppSample = nullptr;
    // The missing allocator is reported as E_NOINTERFACE here, unlike the VFW_E_NO_ALLOCATOR of
    // Active and Inactive.
    if (m_pAllocator == nullptr) return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    // The atomic pointer is read once, so the null test and the call use the same value; the other
    // Deliver methods for stream events do likewise.
    IPin* pConnected = m_pConnected.load();
    if (pConnected == nullptr) return VFW_E_NOT_CONNECTED;
    return pConnected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* pConnected = m_pConnected.load();
    if (pConnected == nullptr) return VFW_E_NOT_CONNECTED;
    return pConnected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* pConnected = m_pConnected.load();
    if (pConnected == nullptr) return VFW_E_NOT_CONNECTED;
    return pConnected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    IPin* pConnected = m_pConnected.load();
    if (pConnected == nullptr) return VFW_E_NOT_CONNECTED;
    return pConnected->NewSegment(tStart, tStop, dRate);
}
