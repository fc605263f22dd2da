// Allocators: CBaseAllocator keeps the pool of samples, commit state and waiting callers;
// CMemAllocator backs the samples with one block of process memory.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dshow/sample_interfaces.h"
#include "platform/dshow/strmbase/unknown_base.h"

class CMediaSample;

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Checks the request (VFW_E_BADALIGN, E_INVALIDARG) and the state (VFW_E_ALREADY_COMMITTED,
    // VFW_E_BUFFERS_OUTSTANDING), then stores what AdjustProperties grants.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Allocates the samples when the properties changed; VFW_E_SIZENOTSET without properties.
    HRESULT Commit() override;
    // Wakes every waiting GetBuffer; the memory goes once every sample is back.
    HRESULT Decommit() override;
    // Waits for a free sample while committed; VFW_E_NOT_COMMITTED once decommitted,
    // VFW_E_TIMEOUT with AM_GBF_NOWAIT when none is free. The sample holds a reference on
    // the allocator until it comes back.
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                      DWORD dwFlags) override;
    HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // The properties this allocator grants for a valid request.
    virtual HRESULT AdjustProperties(const ALLOCATOR_PROPERTIES& request,
                                     ALLOCATOR_PROPERTIES* pGranted);
    // Creates m_Properties.cBuffers samples into m_Samples (all free). Called under m_Mutex
    // with no samples present.
    virtual HRESULT Alloc() = 0;
    // Destroys every sample and its memory. Called under m_Mutex with every sample free.
    virtual void Free() = 0;

    // The sample pool: every sample ever created, and the ones not handed out.
    std::vector<CMediaSample*> m_Samples;
    std::vector<CMediaSample*> m_FreeSamples;
    ALLOCATOR_PROPERTIES m_Properties{};

private:
    void FreeIfIdle();

    // A condition variable needs a plain mutex; every member above is guarded by it.
    std::mutex m_Mutex;
    std::condition_variable m_FreeChanged;
    bool m_bPropertiesSet = false;
    bool m_bChanged = false;
    bool m_bCommitted = false;
    bool m_bDecommitInProgress = false;
};

class CMemAllocator final : public CBaseAllocator {
public:
    CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    // Creation function for a class factory template.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

protected:
    // Each buffer plus its prefix is rounded up to a multiple of the alignment.
    HRESULT AdjustProperties(const ALLOCATOR_PROPERTIES& request,
                             ALLOCATOR_PROPERTIES* pGranted) override;
    HRESULT Alloc() override;
    void Free() override;

private:
    BYTE* m_pBuffer = nullptr;
    size_t m_cbAlignment = 1;
};
