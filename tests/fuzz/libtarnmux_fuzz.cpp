// libtarnmux's C API under random call sequences: opens of every kind, streams added from good
// and fuzzed headers, frames of any size, time and stream number, early ends, finishes, summaries
// and closes in any order. Nothing may crash or leak (ASan), and a callback mux that finished
// must have delivered a whole system stream that carries exactly the bytes it was given.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <tarn/mux.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "apps/systemstream/system_stream_parser.h"
#include "platform/com/runtime_classes.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The multiplexer, created in this process wherever the library asks for its class.
HRESULT CreateMultiplexer(IUnknown* pOuter, REFIID riid, void** ppv) {
    HRESULT hr = S_OK;
    CUnknown* pObject = CMpeg1Mux::CreateInstance(pOuter, &hr);
    if (pObject == nullptr) return E_OUTOFMEMORY;
    pObject->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

const RuntimeClassRegistrar s_multiplexer(CLSID_TarnMpeg1Mux, &CreateMultiplexer);

// The sequence header of the bundled 352x288 25 fps sample and a Layer II 48 kHz frame header.
const std::vector<uint8_t> kSequenceHeader = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01,
                                              0x20, 0x13, 0x02, 0xCE, 0xE0, 0xA0};
const std::vector<uint8_t> kAudioHeader = {0xFF, 0xFD, 0xA4, 0x04};

enum class Call { Open, AddVideo, AddAudio, Write, EndStream, Finish, Summary, Close, kMaxValue = Close };

struct Sink {
    std::vector<uint8_t> bytes;
    // The callback fails once this many bytes have come; negative: never.
    long long llFailAfter = -1;
};

int Collect(void* pContext, const void* pData, size_t cb) {
    auto* pSink = static_cast<Sink*>(pContext);
    if (pSink->llFailAfter >= 0 &&
        pSink->bytes.size() + cb > static_cast<size_t>(pSink->llFailAfter)) {
        return 1;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    pSink->bytes.insert(pSink->bytes.end(), p, p + cb);
    return 0;
}

std::string g_directory;

class CFuzzedMux {
public:
    explicit CFuzzedMux(FuzzedDataProvider& data) : m_data(data) {}
    ~CFuzzedMux() { Close(); }

    void Step() {
        switch (m_data.ConsumeEnum<Call>()) {
            case Call::Open: Open(); break;
            case Call::AddVideo: Add(true); break;
            case Call::AddAudio: Add(false); break;
            case Call::Write: Write(); break;
            case Call::EndStream:
                tarn_mux_end_stream(m_mux, m_data.ConsumeIntegralInRange<int>(-1, 17));
                break;
            case Call::Finish: Finish(); break;
            case Call::Summary: Summary(); break;
            case Call::Close: Close(); break;
        }
    }

private:
    void Open() {
        Close();
        m_sink = Sink{};
        if (m_data.ConsumeBool()) {
            const std::string path = g_directory + "/out.mpg";
            tarn_mux_open_file(path.c_str(), &m_mux);
            m_bCallback = false;
            return;
        }
        if (m_data.ConsumeBool()) m_sink.llFailAfter = m_data.ConsumeIntegralInRange(0, 200000);
        tarn_mux_open_callback(&Collect, &m_sink, &m_mux);
        m_bCallback = true;
    }

    void Add(bool bVideo) {
        std::vector<uint8_t> header = bVideo ? kSequenceHeader : kAudioHeader;
        if (m_data.ConsumeBool()) header = m_data.ConsumeBytes<uint8_t>(m_data.ConsumeIntegralInRange(0, 40));
        int stream = -1;
        const tarn_mux_result result =
            bVideo ? tarn_mux_add_video(m_mux, header.data(), header.size(), &stream)
                   : tarn_mux_add_audio(m_mux, header.data(), header.size(), &stream);
        FUZZ_CHECK(result != TARN_MUX_OK || (stream >= 0 && stream < TARN_MUX_MAX_STREAMS));
    }

    void Write() {
        const int stream = m_data.ConsumeIntegralInRange<int>(-1, 17);
        const size_t cb = m_data.ConsumeIntegralInRange<size_t>(0, 70000);
        std::vector<uint8_t> frame = m_data.ConsumeBytes<uint8_t>(m_data.ConsumeIntegralInRange(0, 64));
        frame.resize(cb, 0x5A);
        int64_t llTime = TARN_MUX_NO_TIME;
        if (m_data.ConsumeBool()) llTime = m_data.ConsumeIntegralInRange<int64_t>(-1000, 20'000'000'000);
        const unsigned flags = m_data.ConsumeBool() ? TARN_MUX_SYNC : 0;
        if (tarn_mux_write(m_mux, stream, frame.data(), frame.size(), llTime, flags) == TARN_MUX_OK) {
            m_cbWritten += cb;
        }
    }

    void Finish() {
        if (tarn_mux_finish(m_mux) != TARN_MUX_OK || !m_bCallback) return;
        SYSTEM_STREAM_PARSE_OPTIONS options;
        options.bCollectPayload = false;
        SYSTEM_STREAM_REPORT report;
        FUZZ_CHECK(SUCCEEDED(ParseSystemStream(m_sink.bytes, options, &report)));
        FUZZ_CHECK(report.llEndCodeOffset.has_value());
        uint64_t cbPayload = 0;
        for (const STREAM_PAYLOAD_INFO& stream : report.streams) cbPayload += stream.cbPayload;
        FUZZ_CHECK(cbPayload == m_cbWritten);
    }

    void Summary() {
        tarn_mux_summary summary;
        if (tarn_mux_get_summary(m_mux, &summary) != TARN_MUX_OK) return;
        FUZZ_CHECK(summary.stream_count >= 0 && summary.stream_count <= TARN_MUX_MAX_STREAMS);
        FUZZ_CHECK(!m_bCallback || summary.output_bytes == m_sink.bytes.size());
    }

    void Close() {
        tarn_mux_close(m_mux);
        m_mux = nullptr;
        m_cbWritten = 0;
    }

    FuzzedDataProvider& m_data;
    tarn_mux* m_mux = nullptr;
    bool m_bCallback = false;
    Sink m_sink;
    uint64_t m_cbWritten = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every file of the run, the registry too, in a directory of its own.
    char pattern[] = "/tmp/libtarnmux-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    g_directory = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_directory, ignored);
    });
    setenv("TARN_REGISTRY", (g_directory + "/registry").c_str(), 1);
    setenv("TMPDIR", g_directory.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    CFuzzedMux mux(provider);
    for (int i = 0; i < 64 && provider.remaining_bytes() > 0; ++i) mux.Step();
    return 0;
}
