// CBaseOutputPin: an output pin that negotiates an allocator with the downstream input pin
// and delivers samples, end of stream, flushes and segments to it.
#pragma once

#include "platform/dshow/sample_interfaces.h"
#include "platform/dshow/strmbase/base_pin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName);
    ~CBaseOutputPin() override;

    // Negotiates the allocator (DecideAllocator).
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // Also requires the peer's IMemInputPin (VFW_E_NO_TRANSPORT).
    HRESULT CheckConnect(IPin* pPin) override;
    // Decommits and releases the allocator and the peer's IMemInputPin.
    HRESULT BreakConnect() override;
    // Commits the allocator (VFW_E_NO_ALLOCATOR without one).
    HRESULT Active() override;
    // Decommits the allocator, which wakes a GetDeliveryBuffer that waits.
    HRESULT Inactive() override;

    // IPin: output pins are not flushed from downstream.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // The peer's allocator, else our own, each sized with DecideBufferSize and announced
    // with NotifyAllocator.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // A new CMemAllocator with one reference.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    // Sets the allocator's properties from the downstream request in *pProperties.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) = 0;

    // A sample from the allocator, waiting for one if none is free.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Hands the sample to the downstream pin's Receive; the caller keeps its reference.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    // Counted references while connected.
    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};
