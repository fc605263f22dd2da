// A small mux, from creating the filters to letting them go, with the N-th heap call failing,
// for every N up to the number of calls the run makes. Each run either succeeds with the whole
// stream or reports a failure somewhere the application sees it (a call's result or
// EC_ERRORABORT); what was written is a well-formed stream or a cut one; no object stays
// alive, no temporary file is left, no allocation leaks and no exception escapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/win32/result_codes.h"
#include "tests/faults/allocation/failing_heap.h"
#include "tests/muxrig/mux_rig.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/system_stream_check.h"

namespace {

using tarn::testing::CheckSystemStream;
using tarn::testing::StreamEnd;
using tarn::testing::StreamsOnly;

constexpr BYTE kVideoId = 0xE0;
constexpr BYTE kAudioId = 0xC0;
// Small enough that the blocks after the first go to the temporary file.
constexpr ULONGLONG kSpillLimit = 16 * 1024;

// nInput 0 is the video input and 1 the audio input. rtStart counts units of 100 ns, so 400000 is
// 40 ms.
struct SmallStep {
    int nInput;
    size_t cb;
    REFERENCE_TIME rtStart;
};

// Video pictures larger than one packet's worth of memory limit, audio frames between them.
const std::vector<SmallStep> kSteps = {
    {0, 20000, 0},       {1, 3000, 0},        {1, 3000, 240000}, {0, 12000, 400000},
    {1, 3000, 480000},   {0, 70000, 800000},  {1, 3000, 720000},
};

std::vector<BYTE> Bytes(size_t cb, int nSeed) {
    std::vector<BYTE> bytes(cb);
    // The pattern depends on position and seed, so lost, moved or swapped bytes show up in a
    // comparison. The i * 7 term alone repeats after 256 bytes; i >> 9 shifts it by one for each
    // further 512. With seed 1, byte 0 is 31 and byte 512 is 32.
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(i * 7 + nSeed * 31 + (i >> 9));
    return bytes;
}

// What one run left behind. An empty problems string means that every check passed, whether or not
// the mux reported a failure.
struct RunResult {
    long nCalls = 0;
    bool bInjected = false;
    HRESULT hrFirstFailure = S_OK;
    std::string problems;
};

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

class AllocationFaultRun {
public:
    // Samples and expected payloads are built here, before any run arms the heap, so their
    // allocations are never counted. Each stream's payload is its steps joined in order: 102000
    // bytes of video and 12000 of audio.
    explicit AllocationFaultRun(ULONGLONG uMemoryLimit) : m_uMemoryLimit(uMemoryLimit) {
        for (size_t i = 0; i < kSteps.size(); ++i) {
            m_Samples.push_back(Bytes(kSteps[i].cb, static_cast<int>(i)));
            auto& payload = m_Expected[kSteps[i].nInput == 0 ? kVideoId : kAudioId];
            payload.insert(payload.end(), m_Samples.back().begin(), m_Samples.back().end());
        }
    }

    // One complete life of the graph with heap call nFailAt refused; 0 refuses none. It can be
    // called repeatedly, since all that changes is local to the call or held by the rig.
    RunResult Run(long nFailAt) {
        RunResult result;
        std::vector<STREAM_SINK_RUN> runs;
        bool bSinkFailed = false;
        MUX_RIG_OPTIONS options;
        options.majorTypes = {MEDIATYPE_Video, MEDIATYPE_Audio};
        options.uMemoryLimit = m_uMemoryLimit;
        // The 70000 matches the largest step in kSteps.
        options.inputBuffers = {2, 70000, 1, 0};
        options.cbSinkReserve = 256 * 1024;
        // Taken before the rig exists and compared after it is destroyed, so the difference is
        // what this run alone left alive.
        const LONG nLiveBefore = CBaseObject::ObjectsActive();
        // The options are filled in before this point, which keeps their allocations out of the
        // count.
        failing_heap::Arm(nFailAt);
        try {
            // The rig lives inside the try block, so its teardown also runs with the heap armed,
            // and it is gone before the object, file and leak checks below.
            CMuxRig rig;
            Note(&result, rig.Build(options));
            if (SUCCEEDED(result.hrFirstFailure)) Note(&result, rig.Run());
            if (SUCCEEDED(result.hrFirstFailure)) {
                // A failed Send does not end the loop. The remaining samples and both ends of
                // stream are still delivered, which exercises the mux after its failure.
                for (size_t i = 0; i < kSteps.size(); ++i) {
                    const std::vector<BYTE>& bytes = m_Samples[i];
                    MANUAL_SAMPLE sample{bytes.data(),        static_cast<LONG>(bytes.size()),
                                         true,                true,
                                         kSteps[i].rtStart,   kSteps[i].rtStart + 1,
                                         true,                false};
                    Note(&result, rig.Send(kSteps[i].nInput, sample));
                }
                Note(&result, rig.EndOfStream(0));
                Note(&result, rig.EndOfStream(1));
            }
            // Picks up a failure that no call returned. It counts only if nothing failed earlier,
            // because Note keeps the first failure.
            Note(&result, rig.FirstAbort());
            Note(&result, rig.Stop());
            {
                // Copying the runs allocates. Without the pause those calls would be counted and
                // could be the one that fails. The inner braces end the pause before the rig is
                // torn down.
                failing_heap::Pause pause;
                if (CStreamSinkPin* pSink = rig.Sink()) runs = pSink->Runs();
            }
            // Bytes lost in the sink itself are no fault of the mux, but such a run can't be held
            // to the whole stream either.
            for (const STREAM_SINK_RUN& run : runs) bSinkFailed |= run.bLostBytes;
        } catch (const std::bad_alloc&) {
            result.problems += "std::bad_alloc escaped\n";
        }
        // Counting stops before the checks, which allocate strings of their own.
        result.nCalls = failing_heap::Disarm();
        result.bInjected = failing_heap::Failed();

        if (CBaseObject::ObjectsActive() != nLiveBefore) {
            result.problems += std::to_string(CBaseObject::ObjectsActive() - nLiveBefore) +
                               " objects left alive\n";
        }
        // The directory is shared by all runs of this object, so a file left by one run is
        // reported again by those after it.
        for (const std::string& name : m_Dir.Files()) result.problems += "left: " + name + "\n";
#if defined(__SANITIZE_ADDRESS__)
        // The recoverable form returns its finding instead of ending the process, so the loop can
        // go on to the next heap call.
        if (__lsan_do_recoverable_leak_check() != 0) result.problems += "leaks\n";
#endif
        CheckOutput(runs, SUCCEEDED(result.hrFirstFailure) && !bSinkFailed, &result);
        return result;
    }

private:
    // Success codes and later failures are ignored, so the result names the earliest failure
    // noted.
    static void Note(RunResult* pResult, HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(pResult->hrFirstFailure)) pResult->hrFirstFailure = hr;
    }

    void CheckOutput(const std::vector<STREAM_SINK_RUN>& runs, bool bReportedSuccess,
                     RunResult* pResult) {
        // The sink holds one run from its creation; without a sink nothing was written.
        if (runs.empty() && !bReportedSuccess) return;
        // Also catches a run that reported success without any recording, as "0 runs recorded".
        if (runs.size() != 1) {
            pResult->problems += std::to_string(runs.size()) + " runs recorded\n";
            return;
        }
        const STREAM_SINK_RUN& run = runs[0];
        if (run.bBadStamp) pResult->problems += "output samples stamped wrongly\n";
        // After a reported failure the stream may stop anywhere, but what is there must still
        // parse.
        if (!bReportedSuccess) {
            pResult->problems +=
                CheckSystemStream(run.bytes, StreamsOnly({kVideoId, kAudioId}, StreamEnd::MayBeCut));
            return;
        }
        // Nothing failed as far as the application can tell: then nothing may be missing.
        if (run.nEndOfStreams != 1) pResult->problems += "success without end of stream\n";
        SYSTEM_STREAM_REPORT report;
        pResult->problems +=
            CheckSystemStream(run.bytes, StreamsOnly({kVideoId, kAudioId}, StreamEnd::Required),
                              &report);
        // Compares content and not just length. A stream that is absent from the output counts as
        // lost too.
        for (const auto& [bId, payload] : m_Expected) {
            const STREAM_PAYLOAD_INFO* pStream = report.FindStream(bId);
            if (pStream == nullptr || pStream->payload != payload) {
                pResult->problems += "success, but stream " + std::to_string(bId) +
                                     " lost bytes\n";
            }
        }
    }

    const ULONGLONG m_uMemoryLimit;
    tarn::testing::ScopedTempDir m_Dir;
    std::vector<std::vector<BYTE>> m_Samples;
    std::map<BYTE, std::vector<BYTE>> m_Expected;
};

// The parameter is the mux's memory limit in bytes.
class AllocationFaultTest : public testing::TestWithParam<ULONGLONG> {};

TEST_P(AllocationFaultTest, EveryFailingCallEndsCleanly) {
    AllocationFaultRun run(GetParam());
    // The faultless run supplies the upper bound for the loop and shows that the scenario passes
    // by itself.
    const RunResult counted = run.Run(0);
    ASSERT_EQ("", counted.problems) << "the run without a fault";
    // A count near zero would leave the loop with almost nothing to test.
    ASSERT_GT(counted.nCalls, 10);

    std::map<HRESULT, int> codes;
    long nFailedRuns = 0;
    for (long n = 1; n <= counted.nCalls; ++n) {
        const RunResult result = run.Run(n);
        // Relies on every run making the same heap calls up to the failing one. A run that makes
        // fewer than n would pass without having tested anything.
        EXPECT_TRUE(result.bInjected) << "call " << n << " never came";
        EXPECT_EQ("", result.problems) << "heap call " << n << " of " << counted.nCalls
                                       << " failed; first failure " << Hex(result.hrFirstFailure);
        if (FAILED(result.hrFirstFailure)) {
            ++codes[result.hrFirstFailure];
            ++nFailedRuns;
        }
    }
    std::ostringstream summary;
    summary << counted.nCalls << " heap calls; " << nFailedRuns << " runs reported a failure:";
    // Lists each first failure code with its number of runs, in the form "0x8007000E x12".
    for (const auto& [hr, n] : codes) summary << " " << Hex(hr) << " x" << n;
    RecordProperty("summary", summary.str());
    std::printf("%s\n", summary.str().c_str());
    // A refused allocation is reported as such somewhere, not only absorbed.
    EXPECT_GT(nFailedRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, AllocationFaultTest,
                         testing::Values(CDiskOrMemoryAllocator::kMemoryLimit, kSpillLimit),
                         [](const testing::TestParamInfo<ULONGLONG>& param) {
                             // Names the case after its storage. The two limits must differ, since
                             // equal ones would give both cases the same name.
                             return param.param == kSpillLimit ? std::string("SpillingToDisk")
                                                               : std::string("InMemory");
                         });

}  // namespace
