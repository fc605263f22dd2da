// Fuzz driver for CMpeg1Mux: the input is a script of events on 2 to 4 audio and video streams
// (samples of any size, time and flags; new segments; flushes; ends of stream; pause, stop and
// run again) played on one thread through the pins' Receive, EndOfStream, NewSegment and
// flush calls. Every run's output must read back as a well-formed stream (cut short only when
// the run was stopped before its end) with packets of at most 61440 bytes of the streams the
// run numbered; a plain run (no segment, flush or failure) that ends must carry every byte
// sent; no object stays alive and no temporary file is left. A broken rule aborts.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/dshow/strmbase/unknown_base.h"
#include "tests/muxrig/mux_rig.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/system_stream_check.h"

namespace {

using tarn::testing::CheckSystemStream;
using tarn::testing::StreamEnd;
using tarn::testing::StreamsOnly;

constexpr size_t kMaxEvents = 256;
constexpr LONG kInputBuffer = 131072;
constexpr ULONGLONG kSpillUnit = 16 * 1024;

tarn::testing::ScopedTempDir* g_pTempDir = nullptr;
std::string g_tempDir;
bool g_bVerbose = false;

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "mux_fuzz finding: %s\n", what.c_str());
    std::abort();
}

class CInput {
public:
    CInput(const uint8_t* pData, size_t cb) : m_pData(pData), m_cb(cb) {}
    bool Empty() const { return m_At >= m_cb; }
    uint8_t Byte() { return m_At < m_cb ? m_pData[m_At++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    int64_t Long() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        return static_cast<int64_t>(v);
    }

private:
    const uint8_t* m_pData;
    size_t m_cb;
    size_t m_At = 0;
};

// Times anywhere in the range, the driver's own sums wrapping rather than overflowing.
REFERENCE_TIME Wrapped(REFERENCE_TIME rt, int64_t delta) {
    return static_cast<REFERENCE_TIME>(static_cast<uint64_t>(rt) + static_cast<uint64_t>(delta));
}

struct StreamState {
    BYTE bStreamId = 0;
    REFERENCE_TIME rtLast = 0;
    bool bEnded = false;
    std::vector<BYTE> sent;
};

class CScript {
public:
    CScript(const uint8_t* pData, size_t cb) : m_Input(pData, cb) {}

    void Play() {
        const uint8_t config = m_Input.Byte();
        const int nStreams = 2 + (config & 3) % 3;
        MUX_RIG_OPTIONS options;
        for (int i = 0; i < nStreams; ++i) {
            options.majorTypes.push_back((config >> (2 + i)) & 1 ? MEDIATYPE_Video
                                                                 : MEDIATYPE_Audio);
        }
        const uint8_t limit = m_Input.Byte() & 7;
        if (limit != 0) options.uMemoryLimit = limit * kSpillUnit;
        options.inputBuffers = {2, kInputBuffer, 1, 0};
        if (FAILED(m_Rig.Build(options))) Finding("the graph could not be built");
        m_Streams.resize(nStreams);
        int nAudio = 0;
        int nVideo = 0;
        for (int i = 0; i < nStreams; ++i) {
            m_Streams[i].bStreamId = static_cast<BYTE>(
                options.majorTypes[i] == MEDIATYPE_Video ? 0xE0 + nVideo++ : 0xC0 + nAudio++);
        }
        StartRun();
        for (size_t n = 0; n < kMaxEvents && !m_Input.Empty(); ++n) PlayEvent(n);
        for (int i = 0; i < nStreams; ++i) Note(m_Rig.EndOfStream(i));
        EndRun();
        m_Rig.Release();
    }

private:
    void PlayEvent(size_t nEvent) {
        const uint8_t op = m_Input.Byte();
        const int nStream = (op >> 3) % static_cast<int>(m_Streams.size());
        // MUX_FUZZ_VERBOSE=1 lists the events of an input being reproduced.
        if (g_bVerbose) std::fprintf(stderr, "event %zu: op %d stream %d\n", nEvent, op & 7, nStream);
        StreamState& stream = m_Streams[nStream];
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
                SendSample(nStream, nEvent);
                break;
            case 3: {
                const REFERENCE_TIME rtStart = Time(stream);
                const REFERENCE_TIME rtStop = m_Input.Long();
                const double dRate = (m_Input.Byte() % 4 + 1) * 0.5;
                Note(m_Rig.NewSegment(nStream, rtStart, rtStop, dRate));
                m_bPlain = false;
                break;
            }
            case 4:
                Note(m_Rig.Flush(nStream));
                m_bPlain = false;
                break;
            case 5:
                if (SUCCEEDED(Note(m_Rig.EndOfStream(nStream)))) stream.bEnded = true;
                break;
            case 6:
                EndRun();
                StartRun();
                break;
            case 7:
                // Paused and running again: the filter keeps its run.
                Note(m_Rig.Pause());
                Note(m_Rig.Run());
                break;
        }
    }

    REFERENCE_TIME Time(StreamState& stream) {
        const uint8_t mode = m_Input.Byte();
        if (mode >= 0xF0) return m_Input.Long();
        return Wrapped(stream.rtLast, static_cast<int64_t>(mode) * 10000 - 200000);
    }

    void SendSample(int nStream, size_t nEvent) {
        StreamState& stream = m_Streams[nStream];
        const uint8_t flags = m_Input.Byte();
        LONG cb = m_Input.Word();
        if (flags & 0x40) cb = std::min<LONG>(cb * 2, kInputBuffer);
        if (m_Bytes.size() < static_cast<size_t>(cb)) m_Bytes.resize(cb);
        for (LONG i = 0; i < cb; ++i) {
            m_Bytes[i] = static_cast<BYTE>(i * 11 + nEvent * 37 + (i >> 7));
        }
        MANUAL_SAMPLE sample;
        sample.pbData = m_Bytes.data();
        sample.cbData = cb;
        sample.bTimeValid = (flags & 1) != 0;
        sample.bStopValid = (flags & 2) != 0;
        sample.bSyncPoint = (flags & 4) != 0;
        sample.bDiscontinuity = (flags & 8) != 0;
        if (sample.bTimeValid) {
            sample.rtStart = Time(stream);
            sample.rtStop = Wrapped(sample.rtStart, m_Input.Word() * 1000LL);
            stream.rtLast = sample.rtStart;
        }
        const HRESULT hr = Note(m_Rig.Send(nStream, sample));
        if (SUCCEEDED(hr) && !stream.bEnded) {
            stream.sent.insert(stream.sent.end(), m_Bytes.begin(), m_Bytes.begin() + cb);
        }
    }

    HRESULT Note(HRESULT hr) {
        if (FAILED(hr)) m_bPlain = false;
        return hr;
    }

    void StartRun() {
        m_bPlain = true;
        for (StreamState& stream : m_Streams) {
            stream.sent.clear();
            stream.bEnded = false;
            stream.rtLast = 0;
        }
        if (FAILED(m_Rig.Run())) Finding("Run failed");
    }

    void EndRun() {
        if (m_Rig.Stop() != S_OK) Finding("Stop failed");
        const std::vector<STREAM_SINK_RUN> runs = m_Rig.Sink()->Runs();
        const STREAM_SINK_RUN& run = runs.back();
        if (run.bBadStamp) Finding("output samples stamped with wrong positions");
        if (run.nEndOfStreams > 1) Finding("end of stream delivered twice");
        std::vector<BYTE> ids;
        for (const StreamState& stream : m_Streams) ids.push_back(stream.bStreamId);
        const bool bEnded = run.nEndOfStreams == 1;
        // A run that ends before any byte was queued has no stream to end.
        const StreamEnd end =
            bEnded && !run.bytes.empty() ? StreamEnd::Required : StreamEnd::MayBeCut;
        SYSTEM_STREAM_REPORT report;
        const std::string problems = CheckSystemStream(run.bytes, StreamsOnly(ids, end), &report);
        if (!problems.empty()) Finding(problems);
        if (!bEnded || !m_bPlain) return;
        for (const StreamState& stream : m_Streams) {
            const STREAM_PAYLOAD_INFO* pFound = report.FindStream(stream.bStreamId);
            const size_t cbGot = pFound != nullptr ? pFound->payload.size() : 0;
            if (cbGot != stream.sent.size() ||
                (cbGot != 0 && pFound->payload != stream.sent)) {
                Finding("stream " + std::to_string(stream.bStreamId) + " carries " +
                        std::to_string(cbGot) + " bytes of the " +
                        std::to_string(stream.sent.size()) + " sent");
            }
        }
    }

    CInput m_Input;
    CMuxRig m_Rig;
    std::vector<StreamState> m_Streams;
    std::vector<BYTE> m_Bytes;
    bool m_bPlain = true;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The temporary files go to a directory of our own (TMPDIR points at it), which must be
    // empty after each input.
    g_pTempDir = new (std::nothrow) tarn::testing::ScopedTempDir();
    if (g_pTempDir == nullptr || g_pTempDir->Path().empty()) Finding("no temporary directory");
    g_tempDir = g_pTempDir->Path();
    g_bVerbose = std::getenv("MUX_FUZZ_VERBOSE") != nullptr;
    std::atexit([] { delete g_pTempDir; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    const LONG nLiveBefore = CBaseObject::ObjectsActive();
    {
        CScript script(pData, cb);
        script.Play();
    }
    if (CBaseObject::ObjectsActive() != nLiveBefore) Finding("objects left alive");
    std::error_code error;
    if (!std::filesystem::is_empty(g_tempDir, error)) Finding("a temporary file was left");
    return 0;
}
