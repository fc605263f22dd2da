// A filter graph around CMpeg1Mux: scripted push sources on its inputs and a recording sink on
// its output, with the collected output joined into one stream.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "tests/fixtures/mux_graph_test.h"
#include "tests/mpeg1/mpeg1_stream_checks.h"

namespace mpeg1_test {

constexpr DWORD kWaitMs = tarn::testing::kGraphWaitMs;
using tarn::testing::ElementaryType;

// What the sources ask for when a test does not say: room for the largest packet.
constexpr ALLOCATOR_PROPERTIES kLargeBuffers{2, 65536, 1, 0};

// Deterministic bytes that differ from stream to stream.
inline Bytes Pattern(size_t cb, int nSeed) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(i * 7 + nSeed * 31 + (i >> 8));
    return bytes;
}

inline CMpeg1Mux* CreateMux() {
    HRESULT hr = S_OK;
    CUnknown* pObject = CMpeg1Mux::CreateInstance(nullptr, &hr);
    if (pObject == nullptr) return nullptr;
    auto* pMux = static_cast<CMpeg1Mux*>(pObject);
    pMux->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pMux->NonDelegatingRelease();
        return nullptr;
    }
    return pMux;
}

class Mpeg1GraphTest : public tarn::testing::TMuxGraphTest<CMpeg1Mux, &CreateMux> {
protected:
    // A source playing the script, connected to the next free input pin.
    CPushSourceFilter* AddSource(const CMediaType& mt, SourceScript script,
                                 const ALLOCATOR_PROPERTIES& request = kLargeBuffers) {
        return AddSourceOfType(mt, std::move(script), request);
    }
    CPushSourceFilter* AddSource(const GUID& majorType, SourceScript script) {
        return AddSource(ElementaryType(majorType), std::move(script));
    }
    DWORD BufferSize(int nSource) {
        return static_cast<DWORD>(m_Sources[nSource]->Pin()->AgreedAllocator().cbBuffer);
    }

    // Runs until the sink has seen end of stream; the output joined into one stream.
    Bytes RunToEnd() {
        Bytes stream;
        EXPECT_EQ(S_OK, ConnectOutput());
        EXPECT_EQ(S_OK, m_Control->Run());
        EXPECT_TRUE(m_Sink->Pin()->WaitForEndOfStreams(1, kWaitMs));
        EXPECT_TRUE(JoinOutputSamples(m_Sink->Pin()->Samples(), &stream));
        return stream;
    }
};

}  // namespace mpeg1_test
