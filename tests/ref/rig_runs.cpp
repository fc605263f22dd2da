// The scripted CMpeg1Mux runs of the golden outputs: each case is a table of events (samples of
// given sizes and times, untimed samples, new segments, flushes, ends of stream, pauses, stops
// and runs again) played on one thread through the rig. Every run the sink recorded is written
// as OUTDIR/<case>.run<N>.mpg; tests/ref/golden-outputs hashes them.
//
// Usage: tarn_ref_rig_runs OUTDIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/muxrig/mux_rig.h"
#include "tests/support/scoped_temp_dir.h"

namespace {

// Times are in units of 100 ns: a video sample lasts 40 ms and an audio sample 24 ms.
constexpr REFERENCE_TIME kVideoFrame = 400000;
constexpr REFERENCE_TIME kAudioFrame = 240000;
// 128 KiB, which is also the largest sample any case sends.
constexpr LONG kInputBuffer = 131072;

enum class Op { Send, SendUntimed, Flush, NewSegment, EndOfStream, Pause, Restart };

// Pause and Restart ignore nInput, and cbData counts only for the two send operations.
struct EVENT {
    Op op;
    int nInput = 0;
    LONG cbData = 0;
};

// Cases() fills this by position, so the order of the members matters: name, inputs, then an
// optional memory limit.
struct RIG_CASE {
    std::string name;
    std::vector<GUID> inputs;
    ULONGLONG uMemoryLimit = CDiskOrMemoryAllocator::kMemoryLimit;
    std::vector<EVENT> events;
};

// Rounds of one sample per input, input i sending cbData[i] bytes; every untimedEvery-th round
// (when not 0) sends its samples without times.
void AddRounds(RIG_CASE* pCase, int nRounds, const std::vector<LONG>& cbData,
               int nUntimedEvery = 0) {
    for (int round = 0; round < nRounds; ++round) {
        // With nUntimedEvery at 3, rounds 2, 5, 8 and so on are untimed, counting from 0.
        const bool bUntimed = nUntimedEvery != 0 && round % nUntimedEvery == nUntimedEvery - 1;
        for (int i = 0; i < static_cast<int>(cbData.size()); ++i) {
            pCase->events.push_back({bUntimed ? Op::SendUntimed : Op::Send, i, cbData[i]});
        }
    }
}

// Ends every input in index order. It goes by the case's inputs, so a case that has already ended
// some of them lists its remaining ends itself.
void AddEnds(RIG_CASE* pCase) {
    for (int i = 0; i < static_cast<int>(pCase->inputs.size()); ++i) {
        pCase->events.push_back({Op::EndOfStream, i});
    }
}

std::vector<RIG_CASE> Cases() {
    const GUID V = MEDIATYPE_Video;
    const GUID A = MEDIATYPE_Audio;
    std::vector<RIG_CASE> cases;
    RIG_CASE c{"rig-video-audio", {V, A}};
    AddRounds(&c, 60, {6000, 576});
    AddEnds(&c);
    cases.push_back(c);

    // Assigning a whole new value also empties the events and resets the memory limit, so nothing
    // carries over from the case before.
    c = {"rig-samples-split-into-packets", {V, A, A}};
    // The sizes go to the extremes: the first input fills its buffer to the last byte and the
    // third sends a single byte.
    AddRounds(&c, 12, {kInputBuffer, 70000, 1});
    AddEnds(&c);
    cases.push_back(c);

    c = {"rig-untimed-samples", {A, V}};
    AddRounds(&c, 40, {417, 9000}, 3);
    AddEnds(&c);
    cases.push_back(c);

    c = {"rig-flush-and-new-segment", {V, A}};
    AddRounds(&c, 20, {5000, 600});
    // Only input 1 is flushed here, and only input 0 gets the new segment; sample times run on
    // across both.
    c.events.push_back({Op::Flush, 1});
    c.events.push_back({Op::NewSegment, 0});
    AddRounds(&c, 20, {5000, 600});
    c.events.push_back({Op::Flush, 0});
    AddRounds(&c, 10, {5000, 600});
    AddEnds(&c);
    cases.push_back(c);

    c = {"rig-stop-and-run-again", {A, A, V}};
    AddRounds(&c, 15, {384, 1044, 12000});
    c.events.push_back({Op::Pause});
    AddRounds(&c, 15, {384, 1044, 12000});
    c.events.push_back({Op::Restart});
    AddRounds(&c, 25, {384, 1044, 12000});
    AddEnds(&c);
    cases.push_back(c);

    c = {"rig-one-stream-ends-early", {V, A, A, V}};
    AddRounds(&c, 10, {7000, 500, 700, 3000});
    // Inputs 2 and 3 stop after ten rounds. The next AddRounds lists two sizes, so it feeds only
    // inputs 0 and 1.
    c.events.push_back({Op::EndOfStream, 2});
    c.events.push_back({Op::EndOfStream, 3});
    AddRounds(&c, 30, {7000, 500});
    c.events.push_back({Op::EndOfStream, 0});
    c.events.push_back({Op::EndOfStream, 1});
    cases.push_back(c);

    // The limit of 16384 bytes is below even one video sample of 20000, and the case sends 1720000
    // bytes in all.
    c = {"rig-spilled-to-disk", {V, A}, 16 * 1024};
    AddRounds(&c, 80, {20000, 1500});
    AddEnds(&c);
    cases.push_back(c);
    return cases;
}

// Plays one case on the calling thread and stops at the first call that fails. It keeps a
// reference to the case, which must outlive the player.
class CCasePlayer {
public:
    explicit CCasePlayer(const RIG_CASE& rigCase) : m_Case(rigCase) {}

    HRESULT Play() {
        MUX_RIG_OPTIONS options;
        options.majorTypes = m_Case.inputs;
        options.uMemoryLimit = m_Case.uMemoryLimit;
        options.inputBuffers = {2, kInputBuffer, 1, 0};
        HRESULT hr = m_Rig.Build(options);
        if (SUCCEEDED(hr)) hr = m_Rig.Run();
        // Sized before the first event, because sends and new segments index it by input.
        m_rtNext.assign(m_Case.inputs.size(), 0);
        for (size_t n = 0; n < m_Case.events.size() && SUCCEEDED(hr); ++n) {
            hr = PlayEvent(m_Case.events[n], n);
        }
        if (SUCCEEDED(hr)) hr = m_Rig.Stop();
        // Asked after the stop, so a case whose calls all succeeded can still fail here.
        if (SUCCEEDED(hr)) hr = m_Rig.FirstAbort();
        return hr;
    }

    std::vector<STREAM_SINK_RUN> Runs() const { return m_Rig.Sink()->Runs(); }

private:
    HRESULT PlayEvent(const EVENT& event, size_t nEvent) {
        switch (event.op) {
            case Op::Send:
            case Op::SendUntimed:
                return Send(event, nEvent);
            case Op::Flush:
                return m_Rig.Flush(event.nInput);
            case Op::NewSegment:
                // The segment starts at the input's next sample time and stops at four times that.
                // After 20 video rounds this is 8000000 to 32000000, at rate 2.0.
                return m_Rig.NewSegment(event.nInput, m_rtNext[event.nInput],
                                        m_rtNext[event.nInput] * 4, 2.0);
            case Op::EndOfStream:
                return m_Rig.EndOfStream(event.nInput);
            // Pauses and runs again without a stop between, so the sample times carry on.
            case Op::Pause: {
                const HRESULT hr = m_Rig.Pause();
                return SUCCEEDED(hr) ? m_Rig.Run() : hr;
            }
            // Goes through a full stop, and sample times begin at 0 again for the new run.
            case Op::Restart: {
                const HRESULT hr = m_Rig.Stop();
                m_rtNext.assign(m_Case.inputs.size(), 0);
                return SUCCEEDED(hr) ? m_Rig.Run() : hr;
            }
        }
        return E_UNEXPECTED;
    }

    HRESULT Send(const EVENT& event, size_t nEvent) {
        m_Bytes.resize(event.cbData);
        for (size_t i = 0; i < m_Bytes.size(); ++i) {
            // The bytes depend only on position and event number, so the hashed outputs can be
            // repeated. The i >> 7 term keeps the pattern from recurring every 256 bytes; it
            // recurs after 32768 instead.
            m_Bytes[i] = static_cast<BYTE>(i * 11 + nEvent * 37 + (i >> 7));
        }
        const bool bVideo = m_Case.inputs[event.nInput] == MEDIATYPE_Video;
        const REFERENCE_TIME rtFrame = bVideo ? kVideoFrame : kAudioFrame;
        MANUAL_SAMPLE sample;
        sample.pbData = m_Bytes.data();
        sample.cbData = event.cbData;
        sample.bSyncPoint = true;
        sample.bTimeValid = event.op == Op::Send;
        sample.bStopValid = sample.bTimeValid;
        sample.rtStart = m_rtNext[event.nInput];
        sample.rtStop = sample.rtStart + rtFrame;
        // Untimed samples advance the clock too. If audio round 2 is untimed, round 1 starts at
        // 240000 and round 3 at 720000, leaving a gap between them.
        m_rtNext[event.nInput] += rtFrame;
        return m_Rig.Send(event.nInput, sample);
    }

    const RIG_CASE& m_Case;
    CMuxRig m_Rig;
    std::vector<REFERENCE_TIME> m_rtNext;
    std::vector<BYTE> m_Bytes;
};

bool WriteRun(const std::string& path, const STREAM_SINK_RUN& run) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(run.bytes.data()),
               static_cast<std::streamsize>(run.bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

// Exits with 0 when every run was written, 1 when a case or run failed, and 2 on wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarn_ref_rig_runs OUTDIR\n");
        return 2;
    }
    const std::string outDir = argv[1];
    // Spilled blocks go to a directory of our own.
    const tarn::testing::ScopedTempDir tempDir;
    int nFailures = 0;
    for (const RIG_CASE& rigCase : Cases()) {
        CCasePlayer player(rigCase);
        const HRESULT hr = player.Play();
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: failed with 0x%08X\n", rigCase.name.c_str(),
                         static_cast<unsigned>(hr));
            ++nFailures;
            // A failed case writes no files, but the remaining cases still run.
            continue;
        }
        const std::vector<STREAM_SINK_RUN> runs = player.Runs();
        for (size_t n = 0; n < runs.size(); ++n) {
            const std::string path =
                outDir + "/" + rigCase.name + ".run" + std::to_string(n) + ".mpg";
            // WriteRun comes last in the condition, so a run flagged by the sink is reported and
            // not written.
            if (runs[n].bBadStamp || runs[n].bLostBytes || !WriteRun(path, runs[n])) {
                std::fprintf(stderr, "%s: run %zu was not kept whole\n", rigCase.name.c_str(), n);
                ++nFailures;
            }
        }
    }
    return nFailures == 0 ? 0 : 1;
}
