// Stop from the application's thread at random moments of a run whose sources push on their
// own threads, with the queues spilling into the temporary file; then the same graph runs
// again to its end. Every stop returns S_OK and leaves a stream that is well formed up to
// where it was cut, with each stream's bytes a prefix of what its source sent; every run to
// the end carries every byte; nothing stays alive and no temporary file is left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/fixtures/elementary_type.h"
#include "tests/fixtures/push_source.h"
#include "tests/muxrig/mux_rig.h"
#include "tests/muxrig/stream_sink.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/system_stream_check.h"

namespace {

using tarn::testing::CheckSystemStream;
using tarn::testing::StreamEnd;
using tarn::testing::StreamsOnly;

constexpr int kIterations = 200;
constexpr unsigned kSeed = 20261222;
constexpr ULONGLONG kSpillLimit = 32 * 1024;
constexpr DWORD kWaitMs = 10000;
constexpr BYTE kVideoId = 0xE0;
constexpr BYTE kAudioId = 0xC0;

struct Stream {
    GUID majorType;
    BYTE bStreamId;
    SourceScript script;
    std::vector<BYTE> payload;
};

Stream MakeStream(const GUID& majorType, BYTE bStreamId, int nSamples, size_t cbSample,
                  REFERENCE_TIME rtFrame) {
    Stream stream{majorType, bStreamId, {}, {}};
    for (int i = 0; i < nSamples; ++i) {
        std::vector<BYTE> bytes(cbSample + static_cast<size_t>(i % 7) * 97);
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<BYTE>(b * 5 + i + bStreamId);
        stream.payload.insert(stream.payload.end(), bytes.begin(), bytes.end());
        stream.script.push_back(SourceStep::Sample(std::move(bytes), i * rtFrame, (i + 1) * rtFrame));
    }
    return stream;
}

bool IsPrefix(const std::vector<BYTE>& part, const std::vector<BYTE>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class StopAtRandomTest : public testing::Test {
protected:
    void SetUp() override {
        m_Streams.push_back(MakeStream(MEDIATYPE_Video, kVideoId, 60, 6000, 400000));
        m_Streams.push_back(MakeStream(MEDIATYPE_Audio, kAudioId, 100, 1500, 240000));
    }

    // One graph: mux with the spill limit, a push source per stream, the stream sink.
    bool Build() {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFilterGraph, m_Graph.OutVoid());
        if (FAILED(hr) || FAILED(m_Graph.As(IID_IMediaControl, &m_Control))) return false;
        HRESULT hrMux = S_OK;
        auto* pMux = new (std::nothrow) CMpeg1Mux(nullptr, &hrMux, kSpillLimit);
        if (pMux == nullptr) return false;
        pMux->NonDelegatingAddRef();
        m_Mux = TComPtr<CMpeg1Mux>::Attach(pMux);
        if (FAILED(hrMux) || FAILED(m_Graph->AddFilter(pMux, L"Mux"))) return false;
        if (FAILED(CStreamSinkFilter::Create(m_Sink.Out()))) return false;
        if (FAILED(m_Graph->AddFilter(m_Sink.Get(), L"Sink"))) return false;
        for (size_t i = 0; i < m_Streams.size(); ++i) {
            TComPtr<CPushSourceFilter> source;
            if (FAILED(CPushSourceFilter::Create(
                    tarn::testing::ElementaryType(m_Streams[i].majorType), source.Out()))) {
                return false;
            }
            source->Pin()->SetScript(m_Streams[i].script);
            source->Pin()->SetAllocatorRequest({2, 16384, 1, 0});
            if (FAILED(m_Graph->AddFilter(source.Get(), nullptr))) return false;
            if (FAILED(m_Graph->ConnectDirect(source->Pin(),
                                              m_Mux->GetInputPin(static_cast<int>(i)), nullptr))) {
                return false;
            }
            m_Sources.push_back(source);
        }
        return SUCCEEDED(m_Graph->ConnectDirect(m_Mux->GetOutputPin(0), m_Sink->Pin(), nullptr));
    }

    void Release() {
        if (m_Control) m_Control->Stop();
        m_Sources.clear();
        m_Sink.Reset();
        m_Mux.Reset();
        m_Control.Reset();
        m_Graph.Reset();
    }

    // The problems of one run's bytes: a cut stream whose payloads are prefixes, or, when the
    // run ended, the whole of every stream.
    std::string CheckRun(const STREAM_SINK_RUN& run, bool bMustBeComplete) {
        std::string problems;
        if (run.bBadStamp) problems += "samples stamped wrongly\n";
        if (bMustBeComplete && run.nEndOfStreams != 1) problems += "no end of stream\n";
        const bool bComplete = run.nEndOfStreams == 1;
        SYSTEM_STREAM_REPORT report;
        problems += CheckSystemStream(
            run.bytes,
            StreamsOnly({kVideoId, kAudioId}, bComplete ? StreamEnd::Required : StreamEnd::MayBeCut),
            &report);
        for (const Stream& stream : m_Streams) {
            const STREAM_PAYLOAD_INFO* pFound = report.FindStream(stream.bStreamId);
            const std::vector<BYTE> none;
            const std::vector<BYTE>& got = pFound != nullptr ? pFound->payload : none;
            if (bComplete ? got != stream.payload : !IsPrefix(got, stream.payload)) {
                problems += "stream " + std::to_string(stream.bStreamId) + ": " +
                            std::to_string(got.size()) + " bytes are not what was sent\n";
            }
        }
        return problems;
    }

    tarn::testing::ScopedTempDir m_Dir;
    std::vector<Stream> m_Streams;
    TComPtr<IFilterGraph> m_Graph;
    TComPtr<IMediaControl> m_Control;
    TComPtr<CMpeg1Mux> m_Mux;
    TComPtr<CStreamSinkFilter> m_Sink;
    std::vector<TComPtr<CPushSourceFilter>> m_Sources;
};

TEST_F(StopAtRandomTest, StopAtAnyMomentLeavesACutStreamAndTheNextRunIsWhole) {
    const LONG nLiveBefore = CBaseObject::ObjectsActive();
    // How long one run takes here sets the range of the stop moments; nothing is asserted
    // about it.
    ASSERT_TRUE(Build());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_TRUE(m_Sources[0]->Pin()->WaitUntilFinished(kWaitMs));
    ASSERT_TRUE(m_Sources[1]->Pin()->WaitUntilFinished(kWaitMs));
    const auto runMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    ASSERT_EQ(S_OK, m_Control->Stop());
    ASSERT_EQ("", CheckRun(m_Sink->Pin()->Runs().back(), true));
    Release();

    std::mt19937 random(kSeed);
    // The first run of a process is the slowest; later ones take a fraction of it.
    std::uniform_int_distribution<long> moment(0, std::max<long>(runMicros / 2, 50));
    int nCut = 0;
    int nEmpty = 0;
    for (int i = 0; i < kIterations; ++i) {
        ASSERT_TRUE(Build()) << "iteration " << i;
        ASSERT_EQ(S_OK, m_Control->Run());
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ASSERT_EQ(S_OK, m_Control->Stop()) << "iteration " << i;

        ASSERT_EQ(S_OK, m_Control->Run());
        ASSERT_TRUE(m_Sources[0]->Pin()->WaitUntilFinished(kWaitMs));
        ASSERT_TRUE(m_Sources[1]->Pin()->WaitUntilFinished(kWaitMs));
        ASSERT_EQ(S_OK, m_Control->Stop());

        const std::vector<STREAM_SINK_RUN> runs = m_Sink->Pin()->Runs();
        // A stop before the first byte leaves the first run empty, and the sink reuses it.
        ASSERT_LE(runs.size(), 2u);
        if (runs.size() == 2) {
            EXPECT_EQ("", CheckRun(runs[0], false)) << "iteration " << i << ", stopped run";
            if (runs[0].nEndOfStreams == 0) ++nCut;
        } else {
            ++nEmpty;
        }
        EXPECT_EQ("", CheckRun(runs.back(), true)) << "iteration " << i << ", run after it";
        Release();
        for (const std::string& name : m_Dir.Files()) ADD_FAILURE() << "left behind: " << name;
        EXPECT_EQ(nLiveBefore, CBaseObject::ObjectsActive()) << "iteration " << i;
    }
    std::printf("%d stops: %d before the first byte, %d cut a run short, the rest after its end "
                "(first run %ld us)\n",
                kIterations, nEmpty, nCut, static_cast<long>(runMicros));
    RecordProperty("cut_runs", nCut);
    // The moments must reach into runs, or the test shows nothing.
    EXPECT_GT(nCut, 0);
}

}  // namespace
