// One mux of the C API: the multiplexer filter (by class id, else from its module), a push
// source per stream and the file writer into the chosen output, in a graph that runs from the
// first write until finish. Every public call may come from any thread: adding, starting,
// finishing and closing take the session's lock alone, writes share it and take their stream's.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "muxing/filters/file_writer.h"
#include "muxing/filters/output_file.h"
#include "muxing/graph/multiplexer_module.h"
#include "muxing/graph/mux_graph.h"
#include "server/mpeg1mux_output_flush.h"
#include "server/mpeg1mux_timing.h"
#include "libtarnmux/callback_output.h"
#include "libtarnmux/descriptor_output.h"
#include "libtarnmux/measured_output.h"
#include "libtarnmux/mux_stream.h"

namespace tarn::libtarnmux {

class CMuxSession {
public:
    // Each sets the thread's reason on failure.
    static tarn_mux_result OpenFile(const char* pszPath, std::unique_ptr<CMuxSession>* ppSession);
    static tarn_mux_result OpenDescriptor(int fd, std::unique_ptr<CMuxSession>* ppSession);
    static tarn_mux_result OpenCallback(tarn_mux_write_fn pWrite, void* pContext,
                                        std::unique_ptr<CMuxSession>* ppSession);
    // Abandons an unfinished mux: the graph stops, the output is given up.
    ~CMuxSession();
    CMuxSession(const CMuxSession&) = delete;
    CMuxSession& operator=(const CMuxSession&) = delete;

    tarn_mux_result AddVideo(const BYTE* pHeader, size_t cb, int* pStream);
    tarn_mux_result AddAudio(const BYTE* pHeader, size_t cb, int* pStream);
    tarn_mux_result Write(int stream, const BYTE* pData, size_t cb, int64_t llTimeNs,
                          int64_t llDecodeNs, unsigned flags);
    tarn_mux_result EndStream(int stream);
    // Every byte the multiplexer can write so far goes to the output before it returns.
    tarn_mux_result Flush();
    tarn_mux_result Finish();
    // Warnings go to pLog from now on; those given before are handed over first.
    tarn_mux_result SetLog(tarn_mux_log_fn pLog, void* pContext);
    // Before the first write only.
    tarn_mux_result SetTiming(tarn_mux_timing timing);
    tarn_mux_result GetSummary(tarn_mux_summary* pSummary);
    // The caller's size field is read and set.
    tarn_mux_result GetTotals(tarn_mux_totals* pTotals);
    tarn_mux_result GetStreamInfo(int stream, tarn_mux_stream_info* pInfo);
    bool Finished() const { return m_State.load() == State::Finished; }

private:
    enum class State { Building, Running, Finished, Failed };

    CMuxSession() = default;
    // Graph, multiplexer and writer around m_pOutput; a file's writer writes behind.
    tarn_mux_result Build(bool bFile);
    tarn_mux_result AddStream(std::unique_ptr<IStreamFacts> pFacts, const STREAM_SETUP& setup,
                              int* pStream);
    // Connects the writer and runs the graph; under the exclusive lock.
    tarn_mux_result Start();
    tarn_mux_result WriteShared(int stream, const BYTE* pData, size_t cb, int64_t llTimeNs,
                                int64_t llDecodeNs, unsigned flags);
    tarn_mux_result EndAndWait();
    tarn_mux_result StateRefusal(const char* pszWhat) const;
    // Records the first failure (words, and the errno behind them or 0), stops the mux and
    // returns the result for it.
    tarn_mux_result FailWith(tarn_mux_result result, const std::string& words, int err = 0);
    // The most telling result and words for a failed delivery or run.
    tarn_mux_result FailRun(HRESULT hr, const char* pszWhat);
    // Fails the call whose bytes met a failure of the output: a refused delivery does not
    // stop the multiplexer, so the writer's result is looked at after every call that writes.
    tarn_mux_result CheckOutput(const char* pszWhat);
    void Warn(const std::string& words);
    int StreamCount() const { return m_nStreams.load(); }

    // Destroyed last: the module holds the multiplexer's code.
    tarnmux::CMultiplexerModule m_Module;
    tarnmux::COutputFile m_File;
    std::unique_ptr<CCallbackOutput> m_pCallback;
    std::unique_ptr<CDescriptorOutput> m_pDescriptor;
    std::unique_ptr<CMeasuredOutput> m_pOutput;
    tarnmux::TComRef<IBaseFilter> m_pMultiplexer;
    tarnmux::TComRef<tarnmux::CFileWriterFilter> m_pWriter;
    tarnmux::TComRef<ITarnMuxOutputFlush> m_pFlush;
    // Null for a module that has block timing only.
    tarnmux::TComRef<ITarnMpeg1MuxTiming> m_pTiming;
    std::array<std::unique_ptr<CMuxStream>, TARN_MUX_MAX_STREAMS> m_Streams;
    std::atomic<int> m_nStreams{0};
    // Destroyed first: the graph lets the filters go.
    std::unique_ptr<tarnmux::CMuxGraph> m_pGraph;

    std::shared_mutex m_Lock;
    std::atomic<State> m_State{State::Building};
    mutable std::mutex m_FailureLock;
    tarn_mux_result m_Failure = TARN_MUX_OK;
    std::string m_FailureWords;
    int m_FailureErrno = 0;

    std::mutex m_LogLock;
    tarn_mux_log_fn m_pLog = nullptr;
    void* m_pLogContext = nullptr;
    // Warnings given before a log was set, up to kKeptWarnings.
    std::vector<std::string> m_EarlyWarnings;
};

}  // namespace tarn::libtarnmux
