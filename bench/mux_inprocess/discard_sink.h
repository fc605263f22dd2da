// A renderer for the benchmarks: accepts the MPEG-1 system stream, counts its bytes and ends of
// stream, and drops every sample.
#pragma once

#include <atomic>

#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/input_pin.h"

class CDiscardSinkFilter;

class CDiscardSinkPin final : public CBaseInputPin {
public:
    CDiscardSinkPin(CDiscardSinkFilter* pFilter, CCritSec* pLock, HRESULT* phr);

    LONGLONG Bytes() const { return m_llBytes.load(); }
    LONG EndOfStreams() const { return m_nEndOfStreams.load(); }

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

private:
    std::atomic<LONGLONG> m_llBytes{0};
    std::atomic<LONG> m_nEndOfStreams{0};
};

class CDiscardSinkFilter final : public CBaseFilter {
public:
    // The new filter carries one reference for the caller.
    static HRESULT Create(CDiscardSinkFilter** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    CDiscardSinkPin* Pin() { return &m_Pin; }

private:
    explicit CDiscardSinkFilter(HRESULT* phr);

    CCritSec m_csFilter;
    CDiscardSinkPin m_Pin;
};
