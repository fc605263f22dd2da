// A renderer for the multiplexer's output: one input pin for MPEG-1 system streams that checks
// every sample is stamped with the next byte positions of its run, and keeps each run's bytes
// in memory or writes them at their positions into a file. A run begins each time the filter
// leaves Stopped. Receive allocates nothing while a run fits in the room reserved for it.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/input_pin.h"

class CStreamSinkFilter;

struct STREAM_SINK_RUN {
    std::vector<BYTE> bytes;  // empty when the sink writes to a file
    LONGLONG cbReceived = 0;
    LONG nEndOfStreams = 0;
    // Set when a sample came with other positions than the next ones, or flags.
    bool bBadStamp = false;
    // Set when the sink could not keep or write the bytes it was given; it then answered the
    // sample with the failure and told the graph (EC_ERRORABORT).
    bool bLostBytes = false;
};

class CStreamSinkPin final : public CBaseInputPin {
public:
    CStreamSinkPin(CStreamSinkFilter* pFilter, CCritSec* pLock, HRESULT* phr);

    // Every run's bytes go to the file at their positions instead of memory (fd stays the
    // caller's).
    void WriteToFile(int fd);
    // The room kept for the bytes of each run.
    void Reserve(size_t cb);

    std::vector<STREAM_SINK_RUN> Runs();
    LONG EndOfStreams();

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT Active() override;

private:
    HRESULT Keep(STREAM_SINK_RUN* pRun, const BYTE* pbData, LONG cbData);

    std::mutex m_Mutex;
    std::vector<STREAM_SINK_RUN> m_Runs;
    size_t m_cbReserve = 0;
    int m_Fd = -1;
};

class CStreamSinkFilter final : public CBaseFilter {
public:
    // The new filter carries one reference for the caller; it holds one empty run already.
    static HRESULT Create(CStreamSinkFilter** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    CStreamSinkPin* Pin() { return &m_Pin; }

private:
    explicit CStreamSinkFilter(HRESULT* phr);

    CCritSec m_csFilter;
    CStreamSinkPin m_Pin;
};
