// CMpeg1Mux in a filter graph with a manual source on each input and a stream sink on its
// output, all driven by the caller's thread: every sample, segment, flush and end of stream is
// one call, and the filters change state through the graph (downstream first).
#pragma once

#include <vector>

#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "platform/dshow/dshow.h"
#include "storage/disk_or_memory_allocator.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/muxrig/manual_source.h"
#include "tests/muxrig/stream_sink.h"

struct MUX_RIG_OPTIONS {
    // One input per entry: MEDIATYPE_Audio or MEDIATYPE_Video, at most 16.
    std::vector<GUID> majorTypes;
    ULONGLONG uMemoryLimit = CDiskOrMemoryAllocator::kMemoryLimit;
    ALLOCATOR_PROPERTIES inputBuffers{2, 131072, 1, 0};
    // Room the sink keeps for each run's bytes, so that its Receive allocates nothing.
    size_t cbSinkReserve = 0;
    // When set, the sink writes each run at its positions into this file instead of memory.
    int fdOutput = -1;
};

class CMuxRig {
public:
    CMuxRig() = default;
    // Stops the graph and lets every filter go.
    ~CMuxRig();
    CMuxRig(const CMuxRig&) = delete;
    CMuxRig& operator=(const CMuxRig&) = delete;

    // Makes the graph, the filters and every connection; the first failure on the way.
    HRESULT Build(const MUX_RIG_OPTIONS& options);
    void Release();

    // E_UNEXPECTED before a graph exists.
    HRESULT Pause() { return m_Control ? m_Control->Pause() : E_UNEXPECTED; }
    HRESULT Run() { return m_Control ? m_Control->Run() : E_UNEXPECTED; }
    HRESULT Stop() { return m_Control ? m_Control->Stop() : E_UNEXPECTED; }

    // Inputs that Build did not connect answer E_UNEXPECTED.
    HRESULT Send(int nInput, const MANUAL_SAMPLE& sample);
    HRESULT EndOfStream(int nInput);
    HRESULT NewSegment(int nInput, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate);
    // BeginFlush, then EndFlush; the first failure.
    HRESULT Flush(int nInput);

    // Drains the graph's events: the failure of the first EC_ERRORABORT, else S_OK.
    HRESULT FirstAbort();

    int InputCount() const { return static_cast<int>(m_Sources.size()); }
    CMpeg1Mux* Mux() const { return m_Mux.Get(); }
    CStreamSinkPin* Sink() const { return m_Sink ? m_Sink->Pin() : nullptr; }
    // The buffer size each source agreed on, which sets the stream's STD fields.
    LONG InputBufferSize(int nInput) const;

private:
    TComPtr<IFilterGraph> m_Graph;
    TComPtr<IMediaControl> m_Control;
    TComPtr<IMediaEvent> m_Events;
    TComPtr<CMpeg1Mux> m_Mux;
    TComPtr<CStreamSinkFilter> m_Sink;
    std::vector<TComPtr<CManualSourceFilter>> m_Sources;
};
