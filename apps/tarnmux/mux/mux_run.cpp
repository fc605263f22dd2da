/*
 * Builds the filter graph of one run in a fixed order: graph, multiplexer, pacing window, sources,
 * file writer. Later steps use the objects of earlier ones, and the first failure ends the build
 * with its step and code recorded. Whatever was built by then stays in the members until Close or
 * the destructor lets it go. While the run goes on, Progress condenses the sources' counters into
 * one set of figures.
 */
#include "apps/tarnmux/mux/mux_run.h"

#include <new>
#include <utility>

#include "server/mpeg1mux_timing.h"

namespace tarn::tarnmux {

namespace {

// Hands hr back so that a caller can record the failure and return it in one statement.
HRESULT Failed(MUX_BUILD_FAILURE* pFailure, MuxBuildStep step, HRESULT hr) {
    pFailure->step = step;
    pFailure->hr = hr;
    return hr;
}

// A module without the timing interface gives only block timing, which it has by default.
HRESULT ApplyTiming(IBaseFilter* pMultiplexer, DWORD dwTiming) {
    TComRef<ITarnMpeg1MuxTiming> pTiming;
    const HRESULT hr = pMultiplexer->QueryInterface(IID_ITarnMpeg1MuxTiming, pTiming.OutVoid());
    // Any other timing fails with QueryInterface's code, so that no run is built with a timing
    // nobody asked for.
    if (FAILED(hr)) return dwTiming == TARN_MPEG1MUX_TIMING_BLOCK ? S_OK : hr;
    return pTiming->SetTiming(dwTiming);
}

}  // namespace

CMuxRun::~CMuxRun() { Close(); }

void CMuxRun::Close() {
    m_Graph.reset();
    m_pWriter.Reset();
    m_Sources.clear();
    m_pMultiplexer.Reset();
    if (m_pWindow != nullptr) m_pWindow->Release();
    // Cleared because the destructor calls Close again after an explicit one, and the window's
    // reference must be given up only once.
    m_pWindow = nullptr;
}

HRESULT CMuxRun::Build(const std::vector<std::unique_ptr<CMuxInput>>& inputs,
                       const std::string& modulePath, const std::string& outputPath,
                       MUX_BUILD_FAILURE* pFailure, std::string* pWarning) {
    m_Graph.reset(new (std::nothrow) CMuxGraph());
    // The nothrow allocation turns lack of memory into null, so it is reported as a build step
    // like the rest.
    if (m_Graph == nullptr) return Failed(pFailure, MuxBuildStep::kGraphMemory, E_OUTOFMEMORY);
    HRESULT hr = m_Graph->Create();
    if (FAILED(hr)) return Failed(pFailure, MuxBuildStep::kGraph, hr);
    hr = m_Module.CreateFilter(modulePath, m_pMultiplexer.Out(), &pFailure->reason, pWarning);
    if (FAILED(hr)) return Failed(pFailure, MuxBuildStep::kMultiplexer, hr);
    hr = ApplyTiming(m_pMultiplexer.Get(), m_dwTiming);
    if (FAILED(hr)) return Failed(pFailure, MuxBuildStep::kMultiplexerTiming, hr);
    hr = m_Graph->AddMultiplexer(m_pMultiplexer.Get());
    if (SUCCEEDED(hr)) hr = CPacingWindow::Create(&m_pWindow);
    if (FAILED(hr)) return Failed(pFailure, MuxBuildStep::kMultiplexerSetUp, hr);
    hr = AddSources(inputs, pFailure);
    // AddSources has already recorded its step and input; calling Failed again would overwrite the
    // step.
    if (FAILED(hr)) return hr;
    return AddWriter(outputPath, pFailure);
}

HRESULT CMuxRun::AddSources(const std::vector<std::unique_ptr<CMuxInput>>& inputs,
                            MUX_BUILD_FAILURE* pFailure) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Set before the input's first step, so that a failure in any of them names the right
        // input.
        pFailure->iInput = i;
        CMuxInput& input = *inputs[i];
        TComRef<CElementarySourceFilter> pSource;
        HRESULT hr = input.CreateSource(m_pWindow, pSource.Out());
        if (SUCCEEDED(hr)) hr = m_Graph->AddFilter(pSource.Get(), L"Source");
        if (FAILED(hr)) return Failed(pFailure, MuxBuildStep::kSource, hr);
        hr = m_Graph->ConnectToMultiplexer(pSource->Pin());
        if (FAILED(hr)) return Failed(pFailure, MuxBuildStep::kStreamRefused, hr);
        // A negative size means unknown and makes the total -1, and the second condition keeps it
        // there: sizes 100, -1, 50 give totals of 100, -1, -1.
        if (input.Size() >= 0 && m_llInputTotal >= 0) {
            m_llInputTotal += input.Size();
        } else {
            m_llInputTotal = -1;
        }
        m_Sources.push_back(std::move(pSource));
    }
    return S_OK;
}

HRESULT CMuxRun::AddWriter(const std::string& outputPath, MUX_BUILD_FAILURE* pFailure) {
    HRESULT hr = CFileWriterFilter::Create(outputPath.c_str(), m_pWriter.Out());
    // Each step runs only if the one before succeeded, so hr keeps the first failure for the
    // shared check below.
    if (SUCCEEDED(hr)) hr = m_Graph->AddFilter(m_pWriter.Get(), L"File writer");
    if (SUCCEEDED(hr)) hr = m_Graph->ConnectMultiplexerTo(m_pWriter->GetPin(0));
    if (FAILED(hr)) return Failed(pFailure, MuxBuildStep::kWriterConnection, hr);
    // The output's place is tried before any input is read.
    hr = m_pWriter->Open();
    if (FAILED(hr)) {
        pFailure->nErrno = m_pWriter->File().LastErrno();
        return Failed(pFailure, MuxBuildStep::kOutputCreation, hr);
    }
    return S_OK;
}

MUX_PROGRESS CMuxRun::Progress(double dElapsedSeconds) const {
    MUX_PROGRESS progress;
    progress.llBytesTotal = m_llInputTotal;
    progress.dElapsedSeconds = dElapsedSeconds;
    // The multiplexer has written up to the stream that lags most; an ended stream no longer
    // holds it back.
    bool bAnyRunning = false;
    REFERENCE_TIME rtSlowest = 0;
    REFERENCE_TIME rtFastest = 0;
    for (const TComRef<CElementarySourceFilter>& pSource : m_Sources) {
        progress.llBytesRead += pSource->BytesRead();
        const REFERENCE_TIME rt = pSource->MediaTimeReached();
        if (rt > rtFastest) rtFastest = rt;
        if (pSource->EndOfStreamDelivered()) continue;
        // The flag lets the first running source set the minimum; compared with the initial 0, no
        // later time would ever be lower.
        if (!bAnyRunning || rt < rtSlowest) rtSlowest = rt;
        bAnyRunning = true;
    }
    // With sources at 5 s (ended), 7 s and 9 s the result is 7 s; once all have ended it is 9 s,
    // the furthest time reached.
    progress.rtMedia = bAnyRunning ? rtSlowest : rtFastest;
    return progress;
}

}  // namespace tarn::tarnmux
