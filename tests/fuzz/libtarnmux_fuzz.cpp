// libtarnmux's C API under random call sequences: opens of every kind (good and bad
// descriptors too), either timing, streams added from good and fuzzed headers, frames of any
// size, time, decoding time and stream number (raw bytes, or behind a picture, GOP or audio
// header so that they pass the checks), early ends, flushes, finishes, logs, summaries,
// totals, stream infos and closes in any order. Nothing may crash or leak (ASan); a callback
// mux's figures match the bytes its callback got, and one that finished must have delivered a
// whole system stream that carries exactly the bytes it took (less the encoder header frames
// it said it left out).
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <tarn/mux.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "systemstream/system_stream_parser.h"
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

const CRuntimeClassRegistrar s_multiplexer(CLSID_TarnMpeg1Mux, &CreateMultiplexer);

// The sequence header of the bundled 352x288 25 fps sample and a Layer II 48 kHz frame header.
const std::vector<uint8_t> kSequenceHeader = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01,
                                              0x20, 0x13, 0x02, 0xCE, 0xE0, 0xA0};
const std::vector<uint8_t> kAudioHeader = {0xFF, 0xFD, 0xA4, 0x04};

enum class Call {
    Open,
    AddVideo,
    AddAudio,
    Write,
    EndStream,
    Flush,
    Finish,
    Summary,
    Totals,
    StreamInfo,
    SetLog,
    SetTiming,
    Close,
    kMaxValue = Close
};

// What a frame's bytes begin with.
enum class Front { Raw, Picture, GroupAndPicture, AudioHeader, kMaxValue = AudioHeader };

struct Sink {
    std::vector<uint8_t> bytes;
    // The callback fails once this many bytes have come; negative: never.
    long long llFailAfter = -1;
    // Bytes of the frames the log said were left out.
    uint64_t cbLeftOut = 0;
};

// Every warning is one line of words; a left-out header frame says its size.
void Log(void* pContext, const char* pszMessage) {
    FUZZ_CHECK(pszMessage != nullptr && std::strchr(pszMessage, '\n') == nullptr);
    const char* pszFrame = std::strstr(pszMessage, " header frame (");
    if (pszFrame == nullptr) return;
    static_cast<Sink*>(pContext)->cbLeftOut += std::strtoull(pszFrame + 15, nullptr, 10);
}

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
    explicit CFuzzedMux(FuzzedDataProvider& data) : m_Data(data) {}
    ~CFuzzedMux() { Close(); }

    void Step() {
        switch (m_Data.ConsumeEnum<Call>()) {
            case Call::Open: Open(); break;
            case Call::AddVideo: Add(true); break;
            case Call::AddAudio: Add(false); break;
            case Call::Write: Write(); break;
            case Call::EndStream:
                tarn_mux_end_stream(m_Mux, m_Data.ConsumeIntegralInRange<int>(-1, 17));
                break;
            case Call::Flush: Flush(); break;
            case Call::Finish: Finish(); break;
            case Call::Summary: Summary(); break;
            case Call::Totals: Totals(); break;
            case Call::StreamInfo: StreamInfo(); break;
            case Call::SetLog:
                tarn_mux_set_log(m_Mux, m_Data.ConsumeBool() ? &Log : nullptr, &m_Sink);
                break;
            case Call::SetTiming:
                tarn_mux_set_timing(
                    m_Mux, m_Data.ConsumeBool() ? TARN_MUX_TIMING_BLOCK : TARN_MUX_TIMING_DECODER);
                break;
            case Call::Close: Close(); break;
        }
    }

private:
    void Open() {
        Close();
        m_Sink = Sink{};
        m_bCallback = false;
        switch (m_Data.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                const std::string path = g_directory + "/out.mpg";
                tarn_mux_open_file(path.c_str(), &m_Mux);
                return;
            }
            case 1: {
                // A descriptor the fuzzer keeps: a file, or one that is not open.
                if (m_Fd < 0) {
                    m_Fd = open((g_directory + "/fd.mpg").c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                }
                const int fd =
                    m_Data.ConsumeBool() ? m_Fd : m_Data.ConsumeIntegralInRange(-2, 4096);
                if (tarn_mux_open_fd(fd, &m_Mux) != TARN_MUX_OK)
                    FUZZ_CHECK(tarn_mux_reason()[0] != 0);
                return;
            }
            default:
                break;
        }
        if (m_Data.ConsumeBool()) m_Sink.llFailAfter = m_Data.ConsumeIntegralInRange(0, 200000);
        tarn_mux_open_callback(&Collect, &m_Sink, &m_Mux);
        m_bCallback = true;
    }

    void Add(bool bVideo) {
        std::vector<uint8_t> header = bVideo ? kSequenceHeader : kAudioHeader;
        if (m_Data.ConsumeBool())
            header = m_Data.ConsumeBytes<uint8_t>(m_Data.ConsumeIntegralInRange(0, 40));
        int stream = -1;
        const tarn_mux_result result =
            bVideo ? tarn_mux_add_video(m_Mux, header.data(), header.size(), &stream)
                   : tarn_mux_add_audio(m_Mux, header.data(), header.size(), &stream);
        FUZZ_CHECK(result != TARN_MUX_OK || (stream >= 0 && stream < TARN_MUX_MAX_STREAMS));
    }

    std::vector<uint8_t> FrontBytes(::Front front) {
        std::vector<uint8_t> bytes;
        switch (front) {
            case ::Front::Raw:
                break;
            case ::Front::GroupAndPicture:
                bytes = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
                [[fallthrough]];
            case ::Front::Picture:
                bytes.insert(bytes.end(),
                             {0x00, 0x00, 0x01, 0x00, m_Data.ConsumeIntegral<uint8_t>(),
                              m_Data.ConsumeIntegral<uint8_t>()});
                break;
            case ::Front::AudioHeader:
                bytes = kAudioHeader;
                break;
        }
        return bytes;
    }

    int64_t Time() {
        switch (m_Data.ConsumeIntegralInRange(0, 3)) {
            case 0: return TARN_MUX_NO_TIME;
            case 1:
                return m_Data.ConsumeIntegral<int64_t>();
            default:
                return m_Data.ConsumeIntegralInRange<int64_t>(-1000, 20'000'000'000);
        }
    }

    void Write() {
        const int stream = m_Data.ConsumeIntegralInRange<int>(-1, 17);
        const size_t cb = m_Data.ConsumeIntegralInRange<size_t>(0, 70000);
        std::vector<uint8_t> frame = FrontBytes(m_Data.ConsumeEnum<::Front>());
        const std::vector<uint8_t> fuzzed =
            m_Data.ConsumeBytes<uint8_t>(m_Data.ConsumeIntegralInRange(0, 64));
        frame.insert(frame.end(), fuzzed.begin(), fuzzed.end());
        frame.resize(cb, 0x5A);
        const int64_t llTime = Time();
        const unsigned flags = m_Data.ConsumeBool() ? TARN_MUX_SYNC : 0;
        const tarn_mux_result result =
            m_Data.ConsumeBool()
                ? tarn_mux_write_dts(m_Mux, stream, frame.data(), frame.size(), llTime, Time(),
                                     flags)
                : tarn_mux_write(m_Mux, stream, frame.data(), frame.size(), llTime, flags);
        if (result == TARN_MUX_OK) m_cbWritten += cb;
        // Where a system call failed, its words end the reason.
        if (result != TARN_MUX_OK && tarn_mux_errno() != 0) {
            FUZZ_CHECK(std::strstr(tarn_mux_reason(), std::strerror(tarn_mux_errno())) != nullptr);
        }
    }

    void Flush() {
        const size_t cbBefore = m_Sink.bytes.size();
        if (tarn_mux_flush(m_Mux) != TARN_MUX_OK || !m_bCallback) return;
        FUZZ_CHECK(m_Sink.bytes.size() >= cbBefore);
        tarn_mux_totals totals{};
        totals.size = sizeof(totals);
        FUZZ_CHECK(tarn_mux_get_totals(m_Mux, &totals) == TARN_MUX_OK);
        FUZZ_CHECK(totals.output_bytes == m_Sink.bytes.size());
    }

    void Finish() {
        if (tarn_mux_finish(m_Mux) != TARN_MUX_OK || !m_bCallback) return;
        SYSTEM_STREAM_PARSE_OPTIONS options;
        options.bCollectPayload = false;
        SYSTEM_STREAM_REPORT report;
        FUZZ_CHECK(SUCCEEDED(ParseSystemStream(m_Sink.bytes, options, &report)));
        FUZZ_CHECK(report.llEndCodeOffset.has_value());
        uint64_t cbPayload = 0;
        for (const STREAM_PAYLOAD_INFO& stream : report.streams) cbPayload += stream.cbPayload;
        FUZZ_CHECK(cbPayload + m_Sink.cbLeftOut == m_cbWritten);
    }

    void Totals() {
        tarn_mux_totals totals{};
        totals.size = m_Data.ConsumeBool()
                          ? sizeof(totals)
                          : m_Data.ConsumeIntegralInRange<size_t>(0, sizeof(totals));
        const size_t cbAsked = totals.size;
        if (tarn_mux_get_totals(m_Mux, &totals) != TARN_MUX_OK) return;
        FUZZ_CHECK(cbAsked >= sizeof(totals) && totals.size == sizeof(totals));
        FUZZ_CHECK(totals.stream_count >= 0 && totals.stream_count <= TARN_MUX_MAX_STREAMS);
        FUZZ_CHECK(!m_bCallback || totals.output_bytes == m_Sink.bytes.size());
    }

    void StreamInfo() {
        const int stream = m_Data.ConsumeIntegralInRange<int>(-1, 17);
        tarn_mux_stream_info info{};
        info.size = sizeof(info);
        if (tarn_mux_get_stream_info(m_Mux, stream, &info) != TARN_MUX_OK) return;
        FUZZ_CHECK(info.is_video ? (info.stream_id & 0xF0) == 0xE0 : (info.stream_id & 0xE0) == 0xC0);
        FUZZ_CHECK(info.is_video ? info.frame_rate_den != 0 && info.width != 0
                                 : info.layer >= 1 && info.layer <= 3 && info.sample_rate != 0);
    }

    void Summary() {
        tarn_mux_summary summary;
        if (tarn_mux_get_summary(m_Mux, &summary) != TARN_MUX_OK) return;
        FUZZ_CHECK(summary.stream_count >= 0 && summary.stream_count <= TARN_MUX_MAX_STREAMS);
        FUZZ_CHECK(!m_bCallback || summary.output_bytes == m_Sink.bytes.size());
    }

    void Close() {
        tarn_mux_close(m_Mux);
        m_Mux = nullptr;
        m_cbWritten = 0;
    }

public:
    void CloseDescriptor() {
        Close();
        if (m_Fd >= 0) close(m_Fd);
        m_Fd = -1;
    }

private:
    FuzzedDataProvider& m_Data;
    tarn_mux* m_Mux = nullptr;
    bool m_bCallback = false;
    Sink m_Sink;
    uint64_t m_cbWritten = 0;
    int m_Fd = -1;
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
    mux.CloseDescriptor();
    return 0;
}
