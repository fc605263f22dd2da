// The in-process multiplexer graph of bench/mux_inprocess: synthetic sources on 2 or 16 inputs
// (half 6 Mb/s video, half 384 kb/s layer II audio), CMpeg1Mux and a sink that drops the output,
// driven in time order from one thread or from a thread per input. bench/libtarnmux times the
// same shapes through libtarnmux against it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "bench/mux_inprocess/discard_sink.h"
#include "bench/mux_inprocess/synthetic_source.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "tests/fixtures/com_ptr.h"

namespace bench {

struct StreamShape {
    GUID majorType;
    GUID subtype;
    LONG cbSample;
    REFERENCE_TIME rtDuration;
    int nSyncEvery;  // every n-th sample is a sync point
    LONG cbBuffer;
    LONG nBuffers;
};

inline constexpr StreamShape kVideo = {
    MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, 30000, 400000, 12, 65536, 2};
inline constexpr StreamShape kAudio = {
    MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, 1152, 240000, 1, 4096, 4};

struct Input {
    const StreamShape* pShape;
    TComPtr<CSyntheticSourceFilter> source;
    REFERENCE_TIME rtNext = 0;
    LONGLONG nSamples = 0;
};

class CMuxGraph {
public:
    // dwTiming: the filter's timing (TARN_MPEG1MUX_TIMING_BLOCK, its default, or _DECODER).
    HRESULT Build(int nInputs, DWORD dwTiming = TARN_MPEG1MUX_TIMING_BLOCK) {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFilterGraph, m_Graph.OutVoid());
        if (SUCCEEDED(hr)) hr = m_Graph.As(IID_IMediaControl, &m_Control);
        if (FAILED(hr)) return hr;
        CUnknown* pObject = CMpeg1Mux::CreateInstance(nullptr, &hr);
        if (pObject == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        auto* pMux = static_cast<CMpeg1Mux*>(pObject);
        pMux->NonDelegatingAddRef();
        m_Mux = TComPtr<CMpeg1Mux>::Attach(pMux);
        if (FAILED(hr)) return hr;
        hr = m_Mux->SetTiming(dwTiming);
        if (FAILED(hr)) return hr;
        hr = m_Graph->AddFilter(m_Mux.Get(), L"Mux");
        if (FAILED(hr)) return hr;

        for (int i = 0; i < nInputs; ++i) {
            Input input;
            input.pShape = i % 2 == 0 ? &kVideo : &kAudio;
            CMediaType mt(&input.pShape->majorType);
            mt.SetSubtype(&input.pShape->subtype);
            hr = CSyntheticSourceFilter::Create(mt, input.pShape->cbBuffer, input.pShape->nBuffers,
                                                input.source.Out());
            if (SUCCEEDED(hr)) hr = m_Graph->AddFilter(input.source.Get(), nullptr);
            if (SUCCEEDED(hr)) {
                hr = m_Graph->ConnectDirect(input.source->Pin(), m_Mux->GetInputPin(i), nullptr);
            }
            if (FAILED(hr)) return hr;
            m_Inputs.push_back(std::move(input));
        }
        PlanDeliveries();

        hr = CDiscardSinkFilter::Create(m_Sink.Out());
        if (SUCCEEDED(hr)) hr = m_Graph->AddFilter(m_Sink.Get(), L"Sink");
        if (SUCCEEDED(hr))
            hr = m_Graph->ConnectDirect(m_Mux->GetOutputPin(0), m_Sink->Pin(), nullptr);
        if (SUCCEEDED(hr)) hr = m_Control->Run();
        return hr;
    }

    // Delivers the sample that comes next in time over all inputs, ties going to the first
    // input; its payload size, or -1.
    LONG DeliverNext() {
        if (m_Plan.empty()) return -1;
        Input* pNext = &m_Inputs[m_Plan[m_nPlanned]];
        m_nPlanned = (m_nPlanned + 1) % m_Plan.size();
        const StreamShape& shape = *pNext->pShape;
        const bool bSync = pNext->nSamples % shape.nSyncEvery == 0;
        const HRESULT hr = pNext->source->Pin()->DeliverSample(
            shape.cbSample, pNext->rtNext, pNext->rtNext + shape.rtDuration, bSync);
        pNext->rtNext += shape.rtDuration;
        ++pNext->nSamples;
        return hr == S_OK ? shape.cbSample : -1;
    }

    // Each input on a thread of its own, as upstream filters deliver, until rtEnd of media; a
    // source waits while it is more than a second ahead of the slowest one, as tarnmux's sources
    // do. Then each thread ends its input. The payload delivered, or -1 after a refusal.
    LONGLONG DeliverOnThreads(REFERENCE_TIME rtEnd) {
        constexpr REFERENCE_TIME kWindow = 10000000;
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<LONGLONG> llPayload{0};
        std::atomic<bool> bFailed{false};
        auto slowest = [this] {
            REFERENCE_TIME rt = m_Inputs.front().rtNext;
            for (const Input& input : m_Inputs) rt = std::min(rt, input.rtNext);
            return rt;
        };
        auto stream = [&](Input* pInput) {
            const StreamShape& shape = *pInput->pShape;
            while (!bFailed.load()) {
                REFERENCE_TIME rtStart = 0;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return pInput->rtNext <= slowest() + kWindow; });
                    rtStart = pInput->rtNext;
                }
                if (rtStart >= rtEnd) break;
                const bool bSync = pInput->nSamples % shape.nSyncEvery == 0;
                if (pInput->source->Pin()->DeliverSample(
                        shape.cbSample, rtStart, rtStart + shape.rtDuration, bSync) != S_OK) {
                    bFailed.store(true);
                }
                llPayload.fetch_add(shape.cbSample);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    pInput->rtNext += shape.rtDuration;
                    ++pInput->nSamples;
                }
                changed.notify_all();
            }
            {
                // An ended input no longer holds the others back.
                std::lock_guard<std::mutex> lock(mutex);
                pInput->rtNext = std::max(pInput->rtNext, rtEnd + kWindow);
            }
            changed.notify_all();
            pInput->source->Pin()->DeliverEndOfStream();
        };
        std::vector<std::thread> threads;
        for (Input& input : m_Inputs) threads.emplace_back(stream, &input);
        for (std::thread& thread : threads) thread.join();
        return bFailed.load() ? -1 : llPayload.load();
    }

    // Ends every input, so the multiplexer drains its queues and writes the end code; the bytes
    // the sink received, or -1 when the stream did not end.
    LONGLONG Finish() {
        for (Input& input : m_Inputs) input.source->Pin()->DeliverEndOfStream();
        const LONGLONG llBytes = m_Sink->Pin()->EndOfStreams() == 1 ? m_Sink->Pin()->Bytes() : -1;
        m_Control->Stop();
        return llBytes;
    }

private:
    // The order in which the inputs come next repeats after every common multiple of their
    // durations, so it is worked out once: picking the next input by looking at all of them
    // per sample made the loop's own cost grow with the number of inputs.
    void PlanDeliveries() {
        REFERENCE_TIME rtPeriod = 1;
        for (const Input& input : m_Inputs) rtPeriod = std::lcm(rtPeriod, input.pShape->rtDuration);
        std::vector<REFERENCE_TIME> next(m_Inputs.size(), 0);
        while (!next.empty()) {
            size_t iNext = 0;
            for (size_t i = 1; i < next.size(); ++i) {
                if (next[i] < next[iNext]) iNext = i;
            }
            if (next[iNext] >= rtPeriod) break;
            m_Plan.push_back(iNext);
            next[iNext] += m_Inputs[iNext].pShape->rtDuration;
        }
    }

    TComPtr<IFilterGraph> m_Graph;
    TComPtr<IMediaControl> m_Control;
    TComPtr<CMpeg1Mux> m_Mux;
    TComPtr<CDiscardSinkFilter> m_Sink;
    std::vector<Input> m_Inputs;
    // Indexes into m_Inputs for one period of DeliverNext, and the next one to deliver.
    std::vector<size_t> m_Plan;
    size_t m_nPlanned = 0;
};

}  // namespace bench
