// CErrorRecordingFilter: the filter base with one recorded failure. A failure recorded here is
// passed up the caller's chain as the marker E_ABORTED_BY_THIS_FILTER, so the upstream filter
// learns that this filter gave up rather than which call failed inside it.
#pragma once

#include <atomic>

#include "platform/dshow/strmbase/base_filter.h"

class CErrorRecordingFilter : public CBaseFilter {
public:
    CErrorRecordingFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                          HRESULT* phr = nullptr)
        : CBaseFilter(pName, pUnk, pLock, clsid, phr) {}

    // Stores hr; returns E_ABORTED_BY_THIS_FILTER when hr is nonzero, else 0.
    virtual HRESULT SetNotifyError(HRESULT hr);

    HRESULT GetNotifyError() const { return m_hrNotifyError.load(); }

protected:
    // Written on the streaming thread that failed, read on any.
    std::atomic<HRESULT> m_hrNotifyError{0};
};
