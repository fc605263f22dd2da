// CBaseMuxInputPin: an input pin of the multiplexer. It owns its stream's queue while the filter
// streams, forwards every pin event to a hook of the filter with its input index, and does the
// format-independent part of receiving: the stream's time, the key-frame wait after a new
// segment, and the end-of-stream, flush and segment bookkeeping of its queue.
#pragma once

#include <atomic>

#include "platform/dshow/strmbase/input_pin.h"

class CBaseMux;
class CSampleQueue;

class CBaseMuxInputPin : public CBaseInputPin {
public:
    // pLock: the filter's m_csFilter.
    CBaseMuxInputPin(LPCWSTR pObjectName, CBaseMux* pMux, CCritSec* pLock, HRESULT* phr,
                     LPCWSTR pName, int nIndex);
    ~CBaseMuxInputPin() override;

    // Creates the stream's queue when the pin is connected; does not call CBasePin::Active.
    HRESULT Active() override;
    // Destroys the queue, then the base's Inactive.
    HRESULT Inactive() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    // The start of the last accepted sample before it is queued, the end of the stream's
    // queued data after it.
    virtual REFERENCE_TIME GetLastTime();

    // IPin
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // IMemInputPin
    HRESULT Receive(IMediaSample* pSample) override;

    int Index() const { return m_nIndex; }
    // The stream's queue while the filter streams and the pin is connected, else null.
    CSampleQueue* Queue() const { return m_pQueue.load(); }

private:
    void DestroyQueue();

    // Replaced under the filter's streaming lock, m_csQueueLife and the container's write lock;
    // the flushing thread uses it under m_csQueueLife only.
    std::atomic<CSampleQueue*> m_pQueue{nullptr};
    // Keeps the queue alive while a flush uses it, without waiting for the writer. Taken after
    // the streaming lock and before the container's write lock.
    CCritSec m_csQueueLife;
    CBaseMux* const m_pMux;
    const int m_nIndex;
    std::atomic<REFERENCE_TIME> m_rtLast{0};
};
