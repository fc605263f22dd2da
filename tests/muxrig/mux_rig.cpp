/*
 * Builds a filter graph with a multiplexer in the middle, one manual source on each input and a
 * stream sink on the output, then passes the caller's samples, segments, flushes and ends of
 * stream to the source with the given index. Build has to succeed before the calls that take an
 * input index are of use, because they look the source up in the list that Build fills. A failed
 * Build leaves what it made so far in the members, and Release, which the destructor also calls,
 * takes it down.
 */
#include "tests/muxrig/mux_rig.h"

#include <new>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "platform/com/com_runtime.h"
#include "tests/fixtures/elementary_type.h"

CMuxRig::~CMuxRig() { Release(); }

// Each step tests its pointer first, so this works after a Build that stopped halfway and when
// called a second time. The graph is stopped before its filters are removed, and its own reference
// goes last.
void CMuxRig::Release() {
    if (m_Control) m_Control->Stop();
    if (m_Graph) {
        // Leaving the graph breaks the connections; the filters then go with the last reference.
        for (auto& source : m_Sources) m_Graph->RemoveFilter(source.Get());
        if (m_Mux) m_Graph->RemoveFilter(m_Mux.Get());
        if (m_Sink) m_Graph->RemoveFilter(m_Sink.Get());
    }
    m_Sources.clear();
    m_Sink.Reset();
    m_Mux.Reset();
    m_Events.Reset();
    m_Control.Reset();
    m_Graph.Reset();
}

HRESULT CMuxRig::Build(const MUX_RIG_OPTIONS& options) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterGraph, m_Graph.OutVoid());
    if (FAILED(hr)) return hr;
    hr = m_Graph.As(IID_IMediaControl, &m_Control);
    if (SUCCEEDED(hr)) hr = m_Graph.As(IID_IMediaEvent, &m_Events);
    if (FAILED(hr)) return hr;

    HRESULT hrCreate = S_OK;
    auto* pMux = new (std::nothrow) CMpeg1Mux(nullptr, &hrCreate, options.uMemoryLimit);
    if (pMux == nullptr) return E_OUTOFMEMORY;
    pMux->NonDelegatingAddRef();
    // Attach takes over the reference added by hand above. This comes before the check of
    // hrCreate, so a multiplexer whose constructor reported a failure is still let go by m_Mux.
    m_Mux = TComPtr<CMpeg1Mux>::Attach(pMux);
    if (FAILED(hrCreate)) return hrCreate;
    hr = m_Graph->AddFilter(m_Mux.Get(), L"Mux");
    if (FAILED(hr)) return hr;

    hr = CStreamSinkFilter::Create(m_Sink.Out());
    if (FAILED(hr)) return hr;
    // The file must be set before Reserve, which sets memory aside only while the sink has no
    // file.
    if (options.fdOutput >= 0) m_Sink->Pin()->WriteToFile(options.fdOutput);
    m_Sink->Pin()->Reserve(options.cbSinkReserve);
    hr = m_Graph->AddFilter(m_Sink.Get(), L"Sink");
    if (FAILED(hr)) return hr;

    try {
        m_Sources.reserve(options.majorTypes.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const GUID& majorType : options.majorTypes) {
        TComPtr<CManualSourceFilter> source;
        hr = CManualSourceFilter::Create(tarn::testing::ElementaryType(majorType), options.inputBuffers,
                                         source.Out());
        if (FAILED(hr)) return hr;
        hr = m_Graph->AddFilter(source.Get(), nullptr);
        if (FAILED(hr)) return hr;
        // The count of sources connected so far is the index of the next input: 0 for the first
        // type, 1 for the second. A source joins the list only once it is connected, so InputCount
        // covers connected inputs only.
        const int nInput = static_cast<int>(m_Sources.size());
        CBasePin* pInput = m_Mux->GetInputPin(nInput);
        if (pInput == nullptr) return E_OUTOFMEMORY;
        hr = m_Graph->ConnectDirect(source->Pin(), pInput, nullptr);
        if (FAILED(hr)) return hr;
        m_Sources.push_back(std::move(source));
    }
    CBasePin* pOutput = m_Mux->GetOutputPin(0);
    if (pOutput == nullptr) return E_OUTOFMEMORY;
    return m_Graph->ConnectDirect(pOutput, m_Sink->Pin(), nullptr);
}

HRESULT CMuxRig::Send(int nInput, const MANUAL_SAMPLE& sample) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    return m_Sources[nInput]->Pin()->Send(sample);
}

HRESULT CMuxRig::EndOfStream(int nInput) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    return m_Sources[nInput]->Pin()->DeliverEndOfStream();
}

HRESULT CMuxRig::NewSegment(int nInput, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                            double dRate) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    return m_Sources[nInput]->Pin()->DeliverNewSegment(rtStart, rtStop, dRate);
}

HRESULT CMuxRig::Flush(int nInput) {
    if (nInput < 0 || nInput >= InputCount()) return E_UNEXPECTED;
    const HRESULT hr = m_Sources[nInput]->Pin()->DeliverBeginFlush();
    // The end is delivered even when the begin failed, so that a flush is not left open.
    const HRESULT hrEnd = m_Sources[nInput]->Pin()->DeliverEndFlush();
    return FAILED(hr) ? hr : hrEnd;
}

HRESULT CMuxRig::FirstAbort() {
    HRESULT hrFirst = S_OK;
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // A timeout of 0 makes GetEvent return at once when the queue is empty, which ends the loop.
    // The loop goes on after the first abort, so later events are taken out and their parameters
    // freed too.
    while (m_Events && m_Events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == EC_ERRORABORT && hrFirst == S_OK) {
            // The first parameter of EC_ERRORABORT holds the HRESULT. A success code there becomes
            // E_FAIL, so that an abort cannot be mistaken for no abort.
            hrFirst = FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
        }
        m_Events->FreeEventParams(code, p1, p2);
    }
    return hrFirst;
}

LONG CMuxRig::InputBufferSize(int nInput) const {
    if (nInput < 0 || nInput >= InputCount()) return 0;
    return m_Sources[nInput]->Pin()->BufferSize();
}
