/*
 * Builds a graph of sources, multiplexer and sink, and drives it by forwarding calls to the source
 * with the given index. Build adds each filter before connecting it, joins source i to input i,
 * and connects the output last. The forwarding methods rest on m_sources, which gains an entry
 * once its connection stands, so before Build each index is refused. Failures that filters signal
 * with EC_ERRORABORT are picked up by FirstAbort.
 */
#include "tests/muxrig/mux_rig.h"

#include <new>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "platform/com/com_runtime.h"
#include "tests/fixtures/elementary_type.h"

CMuxRig::~CMuxRig() { Release(); }

void CMuxRig::Release() {
    // Filters must be stopped first, because a connection cannot be broken while they stream. The
    // pointers are tested, so Release also works a second time or after a Build that failed
    // halfway.
    if (m_control) m_control->Stop();
    if (m_graph) {
        // Leaving the graph breaks the connections; the filters then go with the last reference.
        for (auto& source : m_sources) m_graph->RemoveFilter(source.Get());
        if (m_mux) m_graph->RemoveFilter(m_mux.Get());
        if (m_sink) m_graph->RemoveFilter(m_sink.Get());
    }
    m_sources.clear();
    m_sink.Reset();
    m_mux.Reset();
    m_events.Reset();
    m_control.Reset();
    m_graph.Reset();
}

HRESULT CMuxRig::Build(const MUX_RIG_OPTIONS& options) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterGraph, m_graph.OutVoid());
    if (FAILED(hr)) return hr;
    hr = m_graph.As(IID_IMediaControl, &m_control);
    if (SUCCEEDED(hr)) hr = m_graph.As(IID_IMediaEvent, &m_events);
    if (FAILED(hr)) return hr;

    HRESULT hrCreate = S_OK;
    auto* pMux = new (std::nothrow) CMpeg1Mux(nullptr, &hrCreate, options.uMemoryLimit);
    if (pMux == nullptr) return E_OUTOFMEMORY;
    pMux->NonDelegatingAddRef();
    // From here m_mux owns the reference, so the early returns below need no clean-up of their
    // own.
    m_mux = TComPtr<CMpeg1Mux>::Attach(pMux);
    if (FAILED(hrCreate)) return hrCreate;
    hr = m_graph->AddFilter(m_mux.Get(), L"Mux");
    if (FAILED(hr)) return hr;

    hr = CStreamSinkFilter::Create(m_sink.Out());
    if (FAILED(hr)) return hr;
    // The file is set before Reserve, which sets memory aside for the current run only when there
    // is no file.
    if (options.fdOutput >= 0) m_sink->Pin()->WriteToFile(options.fdOutput);
    m_sink->Pin()->Reserve(options.cbSinkReserve);
    hr = m_graph->AddFilter(m_sink.Get(), L"Sink");
    if (FAILED(hr)) return hr;

    try {
        // With the room reserved here, push_back in the loop need not allocate.
        m_sources.reserve(options.majorTypes.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const GUID& majorType : options.majorTypes) {
        TComPtr<CManualSourceFilter> source;
        hr = CManualSourceFilter::Create(tarn::testing::ElementaryType(majorType), options.inputBuffers,
                                         source.Out());
        if (FAILED(hr)) return hr;
        hr = m_graph->AddFilter(source.Get(), nullptr);
        if (FAILED(hr)) return hr;
        const int nInput = static_cast<int>(m_sources.size());
        CBasePin* pInput = m_mux->GetInputPin(nInput);
        if (pInput == nullptr) return E_OUTOFMEMORY;
        hr = m_graph->ConnectDirect(source->Pin(), pInput, nullptr);
        if (FAILED(hr)) return hr;
        m_sources.push_back(std::move(source));
    }
    CBasePin* pOutput = m_mux->GetOutputPin(0);
    if (pOutput == nullptr) return E_OUTOFMEMORY;
    return m_graph->ConnectDirect(pOutput, m_sink->Pin(), nullptr);
}

HRESULT CMuxRig::Send(int nInput, const MANUAL_SAMPLE& sample) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    return m_sources[nInput]->Pin()->Send(sample);
}

HRESULT CMuxRig::EndOfStream(int nInput) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    return m_sources[nInput]->Pin()->DeliverEndOfStream();
}

HRESULT CMuxRig::NewSegment(int nInput, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                            double dRate) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    return m_sources[nInput]->Pin()->DeliverNewSegment(rtStart, rtStop, dRate);
}

HRESULT CMuxRig::Flush(int nInput) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    const HRESULT hr = m_sources[nInput]->Pin()->DeliverBeginFlush();
    // Sent even if BeginFlush failed, so that the input is not left flushing.
    const HRESULT hrEnd = m_sources[nInput]->Pin()->DeliverEndFlush();
    return FAILED(hr) ? hr : hrEnd;
}

HRESULT CMuxRig::FirstAbort() {
    HRESULT hrFirst = S_OK;
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    while (m_events && m_events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == EC_ERRORABORT && hrFirst == S_OK) {
            // An abort without a failure code becomes E_FAIL; otherwise it would look like S_OK to
            // the caller.
            hrFirst = FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
        }
        // Each event taken from the queue is freed, whatever its code, since its parameters may
        // hold memory.
        m_events->FreeEventParams(code, p1, p2);
    }
    return hrFirst;
}

LONG CMuxRig::InputBufferSize(int nInput) const {
    if (nInput < 0 || nInput >= InputCount()) return 0;
    return m_sources[nInput]->Pin()->BufferSize();
}
