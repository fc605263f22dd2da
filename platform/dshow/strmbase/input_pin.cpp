/*
 * Receives samples from an upstream pin and keeps the allocator agreed for the connection. Receive
 * first asks CheckStreaming whether data may flow, then copies the sample's properties into
 * m_SampleProps, then checks a type change the sample may carry. Two atomic flags, flushing and
 * run-time error, gate that path; BeginFlush, EndFlush and Inactive change them from outside it.
 * The allocator arrives through GetAllocator or NotifyAllocator and is held as one counted
 * reference until it is replaced, disconnected or the pin is destroyed.
 */
#include "platform/dshow/strmbase/input_pin.h"

#include <new>

#include "platform/dshow/event_interfaces.h"
#include "platform/dshow/strmbase/allocator.h"
#include "platform/dshow/strmbase/base_filter.h"

CBaseInputPin::CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    FreeOwnedSampleType();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    if (m_pAllocator == nullptr) {
        HRESULT hr = S_OK;
        auto* pAllocator = new (std::nothrow) CMemAllocator(nullptr, nullptr, &hr);
        if (pAllocator == nullptr) return E_OUTOFMEMORY;
        // The new object has no reference yet. This one becomes the pin's on success, and on
        // failure the matching release destroys the object.
        pAllocator->NonDelegatingAddRef();
        if (FAILED(hr)) {
            pAllocator->NonDelegatingRelease();
            return hr;
        }
        m_pAllocator = pAllocator;
    }
    // A second reference, for the caller; the pin keeps its own.
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Taken before the old allocator is released: if both are the same object, releasing first
    // could destroy it.
    pAllocator->AddRef();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) {
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::CheckStreaming() {
    // The order decides the answer when several states hold: a stopped pin reports the wrong state
    // even while flushing, and flushing hides a run-time error.
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing.load()) return S_FALSE;
    if (m_bRunTimeError.load()) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

void CBaseInputPin::FreeOwnedSampleType() {
    DeleteMediaType(m_pOwnedSampleType);
    m_pOwnedSampleType = nullptr;
}

HRESULT CBaseInputPin::ReadSampleProperties(IMediaSample* pSample) {
    // Frees the previous sample's type copy before the structure that may point to it is cleared.
    FreeOwnedSampleType();
    m_SampleProps = AM_SAMPLE2_PROPERTIES{};

    IMediaSample2* pSample2 = nullptr;
    // A sample with IMediaSample2 fills the whole structure in one call. Its pMediaType is then
    // not ours to free, so m_pOwnedSampleType stays null.
    if (SUCCEEDED(
            pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2)))) {
        const HRESULT hr =
            pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        pSample2->Release();
        return hr;
    }

    // An older sample is read getter by getter and yields the same structure, so Receive need not
    // know which way was taken.
    m_SampleProps.cbData = sizeof(m_SampleProps);
    const HRESULT hrTime = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    if (SUCCEEDED(hrTime)) {
        m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        // GetTime may succeed with VFW_S_NO_STOP_TIME; then only the start time is marked valid.
        if (hrTime == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK) {
        m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    }
    // GetMediaType hands out a copy the caller must free. The pin keeps it because m_SampleProps
    // points to it until the next sample.
    if (pSample->GetMediaType(&m_pOwnedSampleType) == S_OK && m_pOwnedSampleType != nullptr) {
        m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        m_SampleProps.pMediaType = m_pOwnedSampleType;
    }
    m_SampleProps.lActual = pSample->GetActualDataLength();
    m_SampleProps.cbBuffer = pSample->GetSize();
    pSample->GetPointer(&m_SampleProps.pbBuffer);
    m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    HRESULT hr = CheckStreaming();
    // S_FALSE while flushing is a success code, so the test is against S_OK, not FAILED.
    if (hr != S_OK) return hr;

    hr = ReadSampleProperties(pSample);
    if (FAILED(hr)) return hr;

    if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 &&
        m_SampleProps.pMediaType != nullptr) {
        // CheckMediaType takes a CMediaType, hence the copy; hr reports whether copying succeeded.
        const CMediaType sampleType(*m_SampleProps.pMediaType, &hr);
        if (FAILED(hr)) return hr;
        if (CheckMediaType(&sampleType) != S_OK) {
            // The stream cannot go on in a type we refuse: end it and tell the graph.
            m_bRunTimeError.store(true);
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                       LONG* nSamplesProcessed) {
    if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (*nSamplesProcessed < nSamples) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        // The refused sample is not counted: if the third of five fails, *nSamplesProcessed is 2
        // and its code is returned. With nSamples of 0 or less the result is S_OK and 0.
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// Looks through the filter at what lies downstream: one connected peer that may block is enough
// for S_OK.
HRESULT CBaseInputPin::ReceiveCanBlock() {
    const int count = m_pFilter->GetPinCount();
    int outputPins = 0;
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = m_pFilter->GetPin(i);
        if (pPin == nullptr || pPin->Direction() != PINDIR_OUTPUT) continue;
        ++outputPins;
        IPin* pConnected = pPin->GetConnected();
        // An unconnected output delivers nowhere and cannot block, but it still counts as an
        // output.
        if (pConnected == nullptr) continue;
        IMemInputPin* pInput = nullptr;
        if (FAILED(
                pConnected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput)))) {
            // A peer without the memory transport is treated as one that may block.
            return S_OK;
        }
        const HRESULT hr = pInput->ReceiveCanBlock();
        pInput->Release();
        // Anything but a clear S_FALSE, a failure included, is taken as may block.
        if (hr != S_FALSE) return S_OK;
    }
    // A filter without outputs consumes the data itself, and nothing here shows that it will not
    // block.
    return outputPins == 0 ? S_OK : S_FALSE;
}

HRESULT CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing.store(true);
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing.store(false);
    // Samples are accepted again after a refused type once the flush has ended.
    m_bRunTimeError.store(false);
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    // The flags are cleared before the allocator test, so they are reset even when
    // VFW_E_NO_ALLOCATOR is returned.
    m_bRunTimeError.store(false);
    m_bFlushing.store(false);
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // Decommit comes first, while the pin's reference still keeps the allocator alive.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}
