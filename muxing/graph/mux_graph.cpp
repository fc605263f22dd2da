/*
 * Builds and drives the filter graph of a run. Create must come first, since the other methods use
 * the interfaces it obtains, and AddMultiplexer must precede both connect methods, which look for
 * a free pin on m_pMultiplexer. After Run the caller calls WaitForEnd until it reports an end,
 * then Stop; the destructor stops a run that was left going.
 */
#include "muxing/graph/mux_graph.h"

#include "platform/com/com_runtime.h"
#include "platform/dshow/media_guids.h"

namespace tarn::tarnmux {

CMuxGraph::~CMuxGraph() {
    if (m_bRunning) Stop();
}

HRESULT CMuxGraph::Create() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterGraph, m_pGraph.OutVoid());
    if (SUCCEEDED(hr)) hr = m_pGraph->QueryInterface(IID_IMediaControl, m_pControl.OutVoid());
    if (SUCCEEDED(hr)) hr = m_pGraph->QueryInterface(IID_IMediaEvent, m_pEvents.OutVoid());
    return hr;
}

HRESULT CMuxGraph::AddMultiplexer(IBaseFilter* pMultiplexer) {
    const HRESULT hr = m_pGraph->AddFilter(pMultiplexer, L"Multiplexer");
    if (FAILED(hr)) return hr;
    // The caller keeps its own reference; this one is for m_pMultiplexer, and is taken only once
    // the graph has accepted the filter.
    pMultiplexer->AddRef();
    m_pMultiplexer.Attach(pMultiplexer);
    return hr;
}

HRESULT CMuxGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    return m_pGraph->AddFilter(pFilter, pName);
}

HRESULT CMuxGraph::FindFreePin(PIN_DIRECTION direction, IPin** ppPin) {
    *ppPin = nullptr;
    TComRef<IEnumPins> pPins;
    HRESULT hr = m_pMultiplexer->EnumPins(pPins.Out());
    if (FAILED(hr)) return hr;
    for (;;) {
        TComRef<IPin> pPin;
        ULONG cFetched = 0;
        hr = pPins->Next(1, pPin.Out(), &cFetched);
        if (FAILED(hr)) return hr;
        // Next answers S_FALSE when no pin is left, which is a success code, so FAILED alone would
        // not end the loop.
        if (hr != S_OK || cFetched == 0) return VFW_E_NOT_FOUND;
        PIN_DIRECTION pinDirection = PINDIR_INPUT;
        hr = pPin->QueryDirection(&pinDirection);
        if (FAILED(hr)) return hr;
        if (pinDirection != direction) continue;
        TComRef<IPin> pPeer;
        // The search starts afresh on each call, so pins connected earlier are passed over: with
        // the first two inputs taken, the third is returned, with a reference for the caller.
        if (pPin->ConnectedTo(pPeer.Out()) == VFW_E_NOT_CONNECTED) {
            *ppPin = pPin.Get();
            (*ppPin)->AddRef();
            return S_OK;
        }
    }
}

HRESULT CMuxGraph::ConnectToMultiplexer(IPin* pOutput) {
    TComRef<IPin> pInput;
    const HRESULT hr = FindFreePin(PINDIR_INPUT, pInput.Out());
    if (FAILED(hr)) return hr;
    return m_pGraph->ConnectDirect(pOutput, pInput.Get(), nullptr);
}

HRESULT CMuxGraph::ConnectMultiplexerTo(IPin* pInput) {
    TComRef<IPin> pOutput;
    const HRESULT hr = FindFreePin(PINDIR_OUTPUT, pOutput.Out());
    if (FAILED(hr)) return hr;
    return m_pGraph->ConnectDirect(pOutput.Get(), pInput, nullptr);
}

HRESULT CMuxGraph::Run() {
    const HRESULT hr = m_pControl->Run();
    m_bRunning = SUCCEEDED(hr);
    return hr;
}

HRESULT CMuxGraph::WaitForEnd(LONG msTimeout, MUX_RUN_END* pEnd) {
    *pEnd = {};
    LONG lCode = 0;
    LONG_PTR lParam1 = 0;
    LONG_PTR lParam2 = 0;
    const HRESULT hr = m_pEvents->GetEvent(&lCode, &lParam1, &lParam2, msTimeout);
    // E_ABORT from GetEvent means that the time ran out, not that the run failed; pEnd->bEnded is
    // still false.
    if (hr == E_ABORT) return S_OK;
    if (FAILED(hr)) return hr;
    // Any other event also returns S_OK with bEnded false, perhaps well before msTimeout, so the
    // caller has to call again rather than count this as a full wait.
    if (lCode == EC_COMPLETE || lCode == EC_ERRORABORT || lCode == EC_USERABORT) {
        pEnd->bEnded = true;
        pEnd->bComplete = lCode == EC_COMPLETE;
        pEnd->hr = static_cast<HRESULT>(lParam1);
        // A user abort is reported as E_ABORT whatever its first parameter holds, so that it does
        // not look like success.
        if (lCode == EC_USERABORT) pEnd->hr = E_ABORT;
    }
    // Events may carry allocated parameters, which are released for every event received, not just
    // those that end the run.
    m_pEvents->FreeEventParams(lCode, lParam1, lParam2);
    return S_OK;
}

HRESULT CMuxGraph::Stop() {
    m_bRunning = false;
    return m_pControl->Stop();
}

}  // namespace tarn::tarnmux
