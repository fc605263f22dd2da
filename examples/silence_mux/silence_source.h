// A source filter that makes its stream in memory: silent MPEG-1 layer II frames (48 kHz,
// stereo, 192 kb/s), every one a sync point with its time, pushed downstream on a streaming
// thread of its own from the moment the filter leaves Stopped.
#pragma once

#include <atomic>
#include <thread>

#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/output_pin.h"

class CSilenceSource;

class CSilencePin final : public CBaseOutputPin {
public:
    CSilencePin(CSilenceSource* pFilter, CCritSec* pLock, HRESULT* phr);
    ~CSilencePin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    void Stream();
    HRESULT DeliverFrame(int nFrame);

    CSilenceSource* const m_pSource;
    std::thread m_Thread;
    std::atomic<bool> m_bStopRequested{false};
};

class CSilenceSource final : public CBaseFilter {
public:
    // A source of nSeconds of audio (rounded up to whole 24 ms frames), with one reference
    // for the caller.
    static HRESULT Create(int nSeconds, CSilenceSource** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    IPin* OutputPin() { return &m_Pin; }

private:
    friend class CSilencePin;

    CSilenceSource(int nFrames, HRESULT* phr);
    ~CSilenceSource() override = default;

    CCritSec m_csFilter;
    const int m_nFrames;
    // Last: its streaming thread is joined before the members above go.
    CSilencePin m_Pin;
};
