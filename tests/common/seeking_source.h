// An upstream filter for the position tests: an output pin that never streams but answers
// IMediaSeeking, with a fixed current position and a conversion that doubles (or fails).
#pragma once

#include <atomic>
#include <new>

#include "platform/dshow/media_guids.h"
#include "platform/dshow/seeking_interfaces.h"
#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/output_pin.h"

// {8E6B2D41-1C3A-4F0B-A9D2-5B7C6E4F3A21}
inline constexpr CLSID CLSID_TestSeekingSource = {
    0x8E6B2D41, 0x1C3A, 0x4F0B, {0xA9, 0xD2, 0x5B, 0x7C, 0x6E, 0x4F, 0x3A, 0x21}};

// Differs from the sample starts in the position tests and from their doubles, so an answer of 777
// there points to this pin.
constexpr LONGLONG kUpstreamPosition = 777;

// Connects like a real output pin, so the mux finds a seeking interface upstream, but it never
// sends a sample. The two public members let a test steer the conversion and count the position
// queries; they are atomic, so the calls may come from another thread.
class CSeekingSourcePin final : public CBaseOutputPin, public IMediaSeeking {
public:
    CSeekingSourcePin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseOutputPin(L"seeking source pin", pFilter, pLock, phr, L"Out") {}

    // Both bases bring IUnknown along; this gives the class one set of its methods for both.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Video);
        pmt->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) override {
        // The proposal from the other side is ignored: one buffer of 4096 bytes is enough to
        // complete the connection, as nothing is ever sent.
        ALLOCATOR_PROPERTIES request{1, 4096, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(&request, &actual);
    }

    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override {
        // Lets a test prove that the mux answered without asking upstream.
        ++m_nPositionQueries;
        *pCurrent = kUpstreamPosition;
        return S_OK;
    }
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID*, LONGLONG Source,
                              const GUID*) override {
        // Until a test sets the flag, the mux has to cope with an upstream that can't convert.
        // After that 10000000 becomes 20000000; the formats are not looked at.
        if (!m_bConverts.load()) return E_NOTIMPL;
        *pTarget = Source * 2;
        return S_OK;
    }
    // The rest of the interface refuses and leaves its arguments untouched, so just the position
    // and the conversion can come from here.
    HRESULT GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return E_NOTIMPL; }
    HRESULT GetRate(double*) override { return E_NOTIMPL; }
    HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

    std::atomic<bool> m_bConverts{false};
    std::atomic<int> m_nPositionQueries{0};
};

class CSeekingSourceFilter final : public CBaseFilter {
public:
    // The new filter carries one reference for the caller.
    static CSeekingSourceFilter* Create() {
        HRESULT hr = S_OK;
        auto* pFilter = new (std::nothrow) CSeekingSourceFilter(&hr);
        // The object starts with a count of zero, so this is the caller's reference; TComPtr's
        // Attach takes it over without adding another.
        if (pFilter != nullptr) pFilter->NonDelegatingAddRef();
        return pFilter;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    CSeekingSourcePin* Pin() { return &m_Pin; }

private:
    explicit CSeekingSourceFilter(HRESULT* phr)
        : CBaseFilter(L"seeking source", nullptr, &m_csFilter, CLSID_TestSeekingSource, phr),
          m_Pin(this, &m_csFilter, phr) {}

    // Declared before m_Pin, which is given its address, so the lock is built first and destroyed
    // last.
    CCritSec m_csFilter;
    CSeekingSourcePin m_Pin;
};
