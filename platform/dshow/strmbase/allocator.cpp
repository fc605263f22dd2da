#include "platform/dshow/strmbase/allocator.h"

#include <cstdint>
#include <new>

#include "platform/dshow/strmbase/media_sample.h"

namespace {

// A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8.
bool IsPowerOfTwo(LONG value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

CBaseAllocator::CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk, phr) {}

// Free is not called here, because the derived part that implements it is already destroyed; the
// derived destructor has to do it.
CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::AdjustProperties(const ALLOCATOR_PROPERTIES& request,
                                         ALLOCATOR_PROPERTIES* pGranted) {
    *pGranted = request;
    return S_OK;
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                      ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    if (!IsPowerOfTwo(pRequest->cbAlign)) return VFW_E_BADALIGN;

    std::lock_guard lock(m_Mutex);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_FreeSamples.size() != m_Samples.size()) return VFW_E_BUFFERS_OUTSTANDING;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = AdjustProperties(*pRequest, &granted);
    if (FAILED(hr)) return hr;
    m_Properties = granted;
    m_bPropertiesSet = true;
    m_bChanged = true;
    *pActual = granted;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr) return E_POINTER;
    std::lock_guard lock(m_Mutex);
    *pProps = m_Properties;
    return S_OK;
}

HRESULT CBaseAllocator::Commit() {
    std::lock_guard lock(m_Mutex);
    if (m_bCommitted) return S_OK;
    if (!m_bPropertiesSet || m_Properties.cBuffers <= 0 || m_Properties.cbBuffer <= 0) {
        return VFW_E_SIZENOTSET;
    }
    // Samples still out from before a decommit come back into a committed pool; the memory
    // is kept, since SetProperties cannot have changed it while they were out.
    m_bDecommitInProgress = false;
    if (m_bChanged || m_Samples.empty()) {
        if (!m_Samples.empty()) Free();
        const HRESULT hr = Alloc();
        if (FAILED(hr)) {
            Free();
            return hr;
        }
        m_bChanged = false;
    }
    m_bCommitted = true;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
    {
        std::lock_guard lock(m_Mutex);
        if (!m_bCommitted) return S_OK;
        m_bCommitted = false;
        m_bDecommitInProgress = true;
        FreeIfIdle();
    }
    m_FreeChanged.notify_all();
    return S_OK;
}

// Called with m_mutex held. The flag tells a decommit from a committed pool whose samples merely
// happen to be all back, and whose memory must stay.
void CBaseAllocator::FreeIfIdle() {
    if (m_bDecommitInProgress && m_FreeSamples.size() == m_Samples.size()) {
        Free();
        m_bDecommitInProgress = false;
    }
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* /*pStartTime*/,
                                  REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* pSample = nullptr;
    {
        std::unique_lock lock(m_Mutex);
        for (;;) {
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (!m_FreeSamples.empty()) break;
            if ((dwFlags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
            m_FreeChanged.wait(lock);
        }
        pSample = m_FreeSamples.back();
        m_FreeSamples.pop_back();
        pSample->PrepareForUse();
    }
    // Keeps the allocator alive while the sample is out.
    AddRef();
    *ppBuffer = pSample;
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr) return E_POINTER;
    {
        std::lock_guard lock(m_Mutex);
        m_FreeSamples.push_back(static_cast<CMediaSample*>(pBuffer));
        FreeIfIdle();
    }
    m_FreeChanged.notify_one();
    // The reference GetBuffer took; this may destroy the allocator.
    Release();
    return S_OK;
}

CMemAllocator::CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName != nullptr ? pName : L"CMemAllocator", pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
    // Every sample is back by now: each one out holds a reference on the allocator.
    Free();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CMemAllocator(nullptr, pUnk, phr);
}

HRESULT CMemAllocator::AdjustProperties(const ALLOCATOR_PROPERTIES& request,
                                        ALLOCATOR_PROPERTIES* pGranted) {
    // Rounds prefix plus buffer up to cbAlign in 64 bits, so the sum cannot overflow. With
    // cbBuffer 1000, cbPrefix 4 and cbAlign 16, 1004 leaves 12, so size becomes 1008 and cbBuffer
    // 1004.
    int64_t size = static_cast<int64_t>(request.cbBuffer) + request.cbPrefix;
    const int64_t remainder = size % request.cbAlign;
    if (remainder != 0) size += request.cbAlign - remainder;
    if (size > INT32_MAX) return E_OUTOFMEMORY;
    *pGranted = request;
    pGranted->cbBuffer = static_cast<LONG>(size - request.cbPrefix);
    return S_OK;
}

HRESULT CMemAllocator::Alloc() {
    const size_t stride =
        static_cast<size_t>(m_Properties.cbBuffer) + static_cast<size_t>(m_Properties.cbPrefix);
    const size_t count = static_cast<size_t>(m_Properties.cBuffers);
    if (count != 0 && stride > SIZE_MAX / count) return E_OUTOFMEMORY;
    // Remembered apart from m_Properties, because Free must pass operator delete the alignment
    // this block was allocated with.
    m_cbAlignment = static_cast<size_t>(m_Properties.cbAlign);
    if (count == 0) return S_OK;
    m_pBuffer = static_cast<BYTE*>(
        ::operator new[](stride* count, std::align_val_t(m_cbAlignment), std::nothrow));
    if (m_pBuffer == nullptr) return E_OUTOFMEMORY;

    // Reserved up front so that handing samples back never grows the vectors.
    try {
        m_Samples.reserve(count);
        m_FreeSamples.reserve(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < count; ++i) {
        // Slots start aligned and the data sits behind the prefix: with stride 1008 and prefix 4,
        // samples 0 and 1 point at offsets 4 and 1012.
        BYTE* pData = m_pBuffer + i * stride + m_Properties.cbPrefix;
        auto* pSample = new (std::nothrow) CMediaSample(this, pData, m_Properties.cbBuffer);
        if (pSample == nullptr) return E_OUTOFMEMORY;
        m_Samples.push_back(pSample);
        m_FreeSamples.push_back(pSample);
    }
    return S_OK;
}

void CMemAllocator::Free() {
    // m_Samples owns the objects; m_FreeSamples repeats the same pointers and is only cleared. A
    // second call, as when the destructor follows a finished decommit, finds nothing left to
    // release.
    for (CMediaSample* pSample : m_Samples) delete pSample;
    m_Samples.clear();
    m_FreeSamples.clear();
    if (m_pBuffer != nullptr) {
        ::operator delete[](m_pBuffer, std::align_val_t(m_cbAlignment));
        m_pBuffer = nullptr;
    }
}
