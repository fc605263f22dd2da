// A media sample over bytes the application lent for one Deliver: no copy into a buffer of the
// source's own, since the multiplexer copies what it receives into its queue at once. It lives
// on the delivering thread's stack; Borrowed() tells whether the receiver kept a reference
// past Deliver, which would leave it pointing at bytes it was only lent.
#pragma once

#include <atomic>

#include "platform/dshow/sample_interfaces.h"

namespace tarn::libtarnmux {

class CLentSample final : public IMediaSample {
public:
    CLentSample(const BYTE* pData, LONG cbData) : m_pData(const_cast<BYTE*>(pData)), m_cbData(cbData) {}
    CLentSample(const CLentSample&) = delete;
    CLentSample& operator=(const CLentSample&) = delete;

    // True while a reference other than the lender's is held.
    bool Borrowed() const { return m_cRef.load() != 1; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return static_cast<ULONG>(m_cRef.fetch_add(1) + 1); }
    // The lender owns the object: the count never destroys it.
    ULONG Release() override { return static_cast<ULONG>(m_cRef.fetch_sub(1) - 1); }

    // The receiver only reads the bytes; the pointer is writable by the interface's shape.
    HRESULT GetPointer(BYTE** ppBuffer) override;
    LONG GetSize() override { return m_cbData; }
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT IsSyncPoint() override { return m_bSync ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT IsPreroll() override { return S_FALSE; }
    HRESULT SetPreroll(BOOL bIsPreroll) override { return bIsPreroll ? E_NOTIMPL : S_OK; }
    LONG GetActualDataLength() override { return m_cbData; }
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL bDiscontinuity) override {
        return bDiscontinuity ? E_NOTIMPL : S_OK;
    }
    // The decoding time of the unit the sample begins, when the application gave one.
    HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

private:
    BYTE* const m_pData;
    const LONG m_cbData;
    std::atomic<LONG> m_cRef{1};
    bool m_bTimed = false;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    bool m_bSync = false;
    bool m_bMediaTimed = false;
    LONGLONG m_llMediaStart = 0;
    LONGLONG m_llMediaStop = 0;
};

}  // namespace tarn::libtarnmux
