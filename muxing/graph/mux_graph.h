// The filter graph of one mux run: the sources, the multiplexer and the file writer, connected
// source by source in the order given, run, and watched until the run ends.
#pragma once

#include "muxing/graph/com_ref.h"
#include "platform/dshow/event_interfaces.h"
#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/pin_interfaces.h"

namespace tarn::tarnmux {

// How a run ended.
struct MUX_RUN_END {
    bool bEnded = false;     // an event ended the run
    bool bComplete = false;  // it was EC_COMPLETE
    HRESULT hr = S_OK;       // the failure EC_ERRORABORT carried, or EC_COMPLETE's result
};

class CMuxGraph {
public:
    CMuxGraph() = default;
    // Stops the run if it still goes; the graph lets its filters go.
    ~CMuxGraph();
    CMuxGraph(const CMuxGraph&) = delete;
    CMuxGraph& operator=(const CMuxGraph&) = delete;

    // Creates the graph through CoCreateInstance(CLSID_FilterGraph).
    HRESULT Create();
    // The multiplexer first, then sources and the writer.
    HRESULT AddMultiplexer(IBaseFilter* pMultiplexer);
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName);

    // Connects pOutput to the multiplexer's first input pin that is still free (a new one
    // appears each time all of them are connected).
    HRESULT ConnectToMultiplexer(IPin* pOutput);
    // Connects the multiplexer's output pin to pInput.
    HRESULT ConnectMultiplexerTo(IPin* pInput);

    HRESULT Run();
    // Waits at most msTimeout for an event that ends the run; pEnd->bEnded stays false when
    // none came in time.
    HRESULT WaitForEnd(LONG msTimeout, MUX_RUN_END* pEnd);
    HRESULT Stop();

private:
    // The multiplexer's first pin in direction that is not connected.
    HRESULT FindFreePin(PIN_DIRECTION direction, IPin** ppPin);

    TComRef<IFilterGraph> m_pGraph;
    TComRef<IMediaControl> m_pControl;
    TComRef<IMediaEvent> m_pEvents;
    TComRef<IBaseFilter> m_pMultiplexer;
    bool m_bRunning = false;
};

}  // namespace tarn::tarnmux
