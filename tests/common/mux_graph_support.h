// A filter graph around the test multiplexer: push sources on its inputs, a recording sink on
// its output. Sources hold at a gate by default, so a test can drive the input pins itself.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "MPEGMux/common/base_mux_output_pin.h"
#include "queue_test_support.h"
#include "test_mux.h"
#include "tests/fixtures/mux_graph_test.h"

namespace mux_test {

constexpr DWORD kWaitMs = tarn::testing::kGraphWaitMs;
using tarn::testing::ElementaryType;

inline CTestMux* CreateTestMux() { return CTestMux::Create(); }

class MuxGraphTest : public tarn::testing::TMuxGraphTest<CTestMux, &CreateTestMux> {
protected:
    // A source of the given major type connected to the next free input pin.
    CPushSourceFilter* AddSource(const GUID& majorType,
                                 SourceScript script = {SourceStep::GateStep()}) {
        return AddSourceOfType(ElementaryType(majorType), std::move(script));
    }

    IPin* InputPin(int n) { return m_Mux->GetInputPin(n); }
    CBaseMuxInputPin* Input(int n) { return m_Mux->GetInputPin(n); }
    IPin* OutputPin() { return m_Mux->GetOutputPin(0); }
    IMemInputPin* Transport(int n) { return m_Mux->GetInputPin(n); }

    // Delivers one sample straight to input n, as its upstream pin would.
    HRESULT Deliver(int n, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, bool bSync = true,
                    size_t cb = 100) {
        IMediaSample* pSample =
            m_Samples.Make(queue_test::Pattern(cb, n), &rtStart, &rtStop, bSync);
        const HRESULT hr = Transport(n)->Receive(pSample);
        pSample->Release();
        return hr;
    }
    HRESULT DeliverUntimed(int n, size_t cb = 100) {
        IMediaSample* pSample = m_Samples.Make(queue_test::Pattern(cb, n), nullptr, nullptr, true);
        const HRESULT hr = Transport(n)->Receive(pSample);
        pSample->Release();
        return hr;
    }

    std::vector<std::pair<int, REFERENCE_TIME>> Written() {
        std::vector<std::pair<int, REFERENCE_TIME>> written;
        for (const TestBlock& block : m_Mux->Blocks())
            written.emplace_back(block.nStream, block.rtStart);
        return written;
    }

    queue_test::SampleMaker m_Samples{70000, 8};
};

}  // namespace mux_test
