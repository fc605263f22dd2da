// CMediaSample: a buffer of an allocator with its times, flags and optional media type.
// Its last Release hands it back to the allocator instead of destroying it.
#pragma once

#include <atomic>

#include "platform/dshow/sample_interfaces.h"

class CBaseAllocator;

class CMediaSample final : public IMediaSample2 {
public:
    // pBuffer (cbBuffer bytes) belongs to the allocator and outlives the sample.
    CMediaSample(CBaseAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IMediaSample
    HRESULT GetPointer(BYTE** ppBuffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL bIsPreroll) override;
    LONG GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW outside 0..GetSize().
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
    HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2
    HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    // Called by the allocator when it hands the sample out: one reference, no flags or times.
    void PrepareForUse();

private:
    void SetFlag(DWORD flag, BOOL bSet);
    void ClearMediaType();

    CBaseAllocator* m_pAllocator;
    BYTE* m_pBuffer;
    LONG m_cbBuffer;
    LONG m_lActual;
    std::atomic<LONG> m_cRef{0};
    DWORD m_dwFlags = 0;
    DWORD m_dwTypeSpecificFlags = 0;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    bool m_bMediaTimeValid = false;
    // Task-memory copy, present while AM_SAMPLE_TYPECHANGED is set.
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
};
