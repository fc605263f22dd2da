/*
 * Runs one mux from opening its output to committing it: each opener makes an output, and Build
 * joins it through a byte counter and a writer filter to a graph around the multiplexer. Streams
 * and timing can be set while the state is Building; the first accepted write connects the writer,
 * starts the graph and makes the state Running. Finish ends the streams, waits for the run and
 * commits, while a failure of the run or the output makes the state Failed for good. Calls that
 * change the setup or finish hold m_Lock exclusively; writes, flushes and figures share it.
 */
#include "libtarnmux/mux_session.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string_view>

#include "muxing/filters/format_facts.h"
#include "libtarnmux/call_reason.h"
#include "libtarnmux/module_location.h"
#include "libtarnmux/stream_formats.h"

namespace tarn::libtarnmux {

using namespace tarn::tarnmux;

namespace {

// Sample times count in units of 100 ns, so a second has 10,000,000 of them; the C API counts in
// nanoseconds.
constexpr LONGLONG kUnitsPerSecond = 10'000'000;
constexpr int64_t kNanosecondsPerUnit = 100;
// How long finish waits for the run's end between looks at the writer.
constexpr LONG kEndPollMilliseconds = 100;
// Warnings kept for a log that is not set yet; an application that sets none loses nothing
// it asked for.
constexpr size_t kKeptWarnings = 64;

// Out of memory keeps a code of its own; other failures to open are put down to the output here,
// and to an unsupported format in the function below.
tarn_mux_result ResultOfOpen(HRESULT hr) {
    return hr == E_OUTOFMEMORY ? TARN_MUX_E_NO_MEMORY : TARN_MUX_E_OUTPUT;
}

tarn_mux_result ResultOfRefusal(HRESULT hr) {
    return hr == E_OUTOFMEMORY ? TARN_MUX_E_NO_MEMORY : TARN_MUX_E_UNSUPPORTED;
}

// Copies what fits of a struct that grows into the caller's, whose size field says how much it
// has room for.
template <class TSized>
tarn_mux_result FillSized(TSized value, TSized* pOut) {
    // The room is read before the memset, which clears the size field too. A caller's larger
    // struct is accepted: with 48 bytes of room for a struct of 40 here, the last 8 bytes become
    // zero and size comes back as 40, which tells the caller how much was filled.
    const size_t cbRoom = pOut->size;
    if (cbRoom < sizeof(TSized)) {
        return Refuse(TARN_MUX_E_ARGUMENT, "a size of " + std::to_string(cbRoom) +
                                               " bytes is below the " +
                                               std::to_string(sizeof(TSized)) + " this struct has");
    }
    value.size = sizeof(TSized);
    std::memset(static_cast<void*>(pOut), 0, cbRoom);
    std::memcpy(static_cast<void*>(pOut), &value, sizeof(TSized));
    return TARN_MUX_OK;
}

// The session reaches the caller only when open succeeds. Otherwise pSession dies on return and
// its destructor undoes whatever part was set up, so the open functions and Build can return at
// any step without cleaning up.
template <class TOpen>
tarn_mux_result OpenWith(TOpen open, std::unique_ptr<CMuxSession>* ppSession,
                         std::unique_ptr<CMuxSession> pSession) {
    if (pSession == nullptr) return Refuse(TARN_MUX_E_NO_MEMORY, "no memory for a mux");
    const tarn_mux_result result = open(*pSession);
    if (result == TARN_MUX_OK) *ppSession = std::move(pSession);
    return result;
}

}  // namespace

// pszPath must not be null, since a string_view is made of it. A file really named "-" can still
// be reached as "./-".
tarn_mux_result CMuxSession::OpenFile(const char* pszPath,
                                      std::unique_ptr<CMuxSession>* ppSession) {
    // Standard output is a descriptor like any other: no SIGPIPE, no rename.
    if (std::string_view(pszPath) == "-") return OpenDescriptor(STDOUT_FILENO, ppSession);
    std::unique_ptr<CMuxSession> pSession(new (std::nothrow) CMuxSession());
    return OpenWith(
        [&](CMuxSession& session) {
            // The output is opened before Build makes the graph, so a bad path is reported without
            // loading the multiplexer.
            const HRESULT hr = session.m_File.Open(pszPath);
            if (FAILED(hr)) {
                const std::string what = std::string("cannot create the output ") + pszPath;
                // The system's errno says more than the HRESULT and also reaches the caller as a
                // number; the HRESULT's code goes into the words when there is no errno.
                const int err = session.m_File.LastErrno();
                if (err != 0) return RefuseWithErrno(ResultOfOpen(hr), what, err);
                return Refuse(ResultOfOpen(hr), WordsWithCode(what, hr));
            }
            return session.Build(true);
        },
        ppSession, std::move(pSession));
}

tarn_mux_result CMuxSession::OpenDescriptor(int fd, std::unique_ptr<CMuxSession>* ppSession) {
    std::unique_ptr<CMuxSession> pSession(new (std::nothrow) CMuxSession());
    return OpenWith(
        [&](CMuxSession& session) {
            session.m_pDescriptor.reset(new (std::nothrow) CDescriptorOutput());
            if (session.m_pDescriptor == nullptr) {
                return Refuse(TARN_MUX_E_NO_MEMORY, "no memory for the output");
            }
            std::string why;
            // Open answers with an errno value, 0 for success, and puts its explanation in why.
            const int err = session.m_pDescriptor->Open(fd, &why);
            if (err != 0) {
                return RefuseWithErrno(TARN_MUX_E_OUTPUT,
                                       "cannot write to descriptor " + std::to_string(fd) + ": " +
                                           why,
                                       err);
            }
            return session.Build(false);
        },
        ppSession, std::move(pSession));
}

tarn_mux_result CMuxSession::OpenCallback(tarn_mux_write_fn pWrite, void* pContext,
                                          std::unique_ptr<CMuxSession>* ppSession) {
    std::unique_ptr<CMuxSession> pSession(new (std::nothrow) CMuxSession());
    return OpenWith(
        [&](CMuxSession& session) {
            session.m_pCallback.reset(new (std::nothrow) CCallbackOutput(pWrite, pContext));
            if (session.m_pCallback == nullptr) {
                return Refuse(TARN_MUX_E_NO_MEMORY, "no memory for the output");
            }
            return session.Build(false);
        },
        ppSession, std::move(pSession));
}

// Sets up all that does not depend on the streams. The writer is added to the graph but stays
// unconnected until Start, when the streams are known.
tarn_mux_result CMuxSession::Build(bool bFile) {
    // At most one of the two pointers is set, by its own opener; with neither, the target is the
    // file that OpenFile has opened.
    ISystemStreamOutput* pTarget = &m_File;
    if (m_pCallback != nullptr) pTarget = m_pCallback.get();
    if (m_pDescriptor != nullptr) pTarget = m_pDescriptor.get();
    // The writer gets this wrapper, not the target itself, so GetSummary can read the bytes and
    // packs written whatever the kind of output.
    m_pOutput.reset(new (std::nothrow) CMeasuredOutput(pTarget));
    m_pGraph.reset(new (std::nothrow) CMuxGraph());
    if (m_pOutput == nullptr || m_pGraph == nullptr) {
        return Refuse(TARN_MUX_E_NO_MEMORY, "no memory for a mux");
    }
    HRESULT hr = m_pGraph->Create();
    if (FAILED(hr)) {
        return Refuse(TARN_MUX_E_MULTIPLEXER, WordsWithCode("cannot create the filter graph", hr));
    }
    const std::string modulePath = MultiplexerModulePath();
    std::string reason = "the multiplexer is not registered and libtarnmux cannot tell where "
                         "its module is";
    // A stale registration is passed over for the module beside the library; an application
    // has no place for tarnmux's warning about it.
    std::string staleRegistration;
    hr = modulePath.empty() ? CO_E_DLLNOTFOUND
                            : m_Module.CreateFilter(modulePath, m_pMultiplexer.Out(), &reason,
                                                    &staleRegistration);
    if (FAILED(hr)) return Refuse(TARN_MUX_E_MULTIPLEXER, WordsWithCode(reason, hr));
    // The caller has no session yet and so no way to set a log; Warn keeps the words until SetLog.
    if (!staleRegistration.empty()) Warn(staleRegistration);
    // A module without the interface still muxes; only a flush has nothing to ask it.
    m_pMultiplexer->QueryInterface(IID_ITarnMuxOutputFlush, m_pFlush.OutVoid());
    // Decoder timing unless the application asks for block timing; a module that has block
    // timing only is refused, since its streams would not be what the library promises.
    m_pMultiplexer->QueryInterface(IID_ITarnMpeg1MuxTiming, m_pTiming.OutVoid());
    // Passing this check also guarantees that m_pTiming is set in every session a caller gets,
    // which lets SetTiming use it without a test.
    hr = m_pTiming.Get() != nullptr ? m_pTiming->SetTiming(TARN_MPEG1MUX_TIMING_DECODER) : E_NOINTERFACE;
    if (FAILED(hr)) {
        return Refuse(TARN_MUX_E_MULTIPLEXER,
                      WordsWithCode("the multiplexer's module does not offer decoder timing", hr));
    }
    hr = m_pGraph->AddMultiplexer(m_pMultiplexer.Get());
    // A file is written behind, as tarnmux writes it; a descriptor or a callback on the thread
    // whose write made the bytes, which saves a hand-over per output sample.
    if (SUCCEEDED(hr)) {
        hr = CFileWriterFilter::Create(m_pOutput.get(), bFile, m_pWriter.Out());
    }
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pWriter.Get(), L"Output writer");
    // One check serves the three steps above, as each later step is skipped once hr holds a
    // failure.
    if (FAILED(hr)) {
        return Refuse(hr == E_OUTOFMEMORY ? TARN_MUX_E_NO_MEMORY : TARN_MUX_E_MULTIPLEXER,
                      WordsWithCode("cannot set up the multiplexer", hr));
    }
    return TARN_MUX_OK;
}

CMuxSession::~CMuxSession() {
    // The graph stops its run as it goes; nothing writes to the output after that.
    m_pGraph.reset();
    // Finished is the one state in which the output is kept, so a failed commit is abandoned too.
    // m_pOutput is null when opening failed before Build made it.
    if (m_State.load() != State::Finished && m_pOutput != nullptr) m_pOutput->Abandon();
    m_pWriter.Reset();
    for (std::unique_ptr<CMuxStream>& pStream : m_Streams) pStream.reset();
    m_pFlush.Reset();
    m_pMultiplexer.Reset();
}

// Words the refusal of a call that the current state does not allow. It changes no state, and the
// caller has already decided to refuse.
tarn_mux_result CMuxSession::StateRefusal(const char* pszWhat) const {
    switch (m_State.load()) {
        case State::Finished:
            return Refuse(TARN_MUX_E_STATE, std::string(pszWhat) + ": the mux is finished");
        case State::Failed: {
            // Another thread may be in FailWith under the shared m_Lock, so the words need a lock
            // of their own.
            std::lock_guard<std::mutex> lock(m_FailureLock);
            const tarn_mux_result result =
                Refuse(TARN_MUX_E_STOPPED, std::string(pszWhat) + ": the mux stopped after " +
                                               "an earlier failure: " + m_FailureWords);
            SetReasonErrno(m_FailureErrno);
            return result;
        }
        case State::Running:
            return Refuse(TARN_MUX_E_STATE,
                          std::string(pszWhat) + ": streams are added before the first write");
        case State::Building:
            break;
    }
    return Refuse(TARN_MUX_E_STATE, pszWhat);
}

// Records a failure that ends the mux. The first one is kept for StateRefusal to quote in later
// calls; a second thread that fails at the same time still gets its own code and words back, but
// does not replace the first.
tarn_mux_result CMuxSession::FailWith(tarn_mux_result result, const std::string& words,
                                      int err) {
    {
        std::lock_guard<std::mutex> lock(m_FailureLock);
        if (m_Failure == TARN_MUX_OK) {
            m_Failure = result;
            m_FailureWords = words;
            m_FailureErrno = err;
        }
    }
    // Stored after the words, so that a thread that sees Failed also finds the failure that
    // StateRefusal quotes.
    m_State.store(State::Failed);
    const tarn_mux_result refused = Refuse(result, words);
    SetReasonErrno(err);
    return refused;
}

// Finds the cause closest to the output. A callback that gives up or a full disk can also come
// back as a failure of the multiplexer, so the callback is asked first, then the writer, and hr is
// used only when both are in order.
tarn_mux_result CMuxSession::FailRun(HRESULT hr, const char* pszWhat) {
    const std::string what = pszWhat;
    if (m_pCallback != nullptr && m_pCallback->CallbackFailed()) {
        return FailWith(TARN_MUX_E_CALLBACK, what + ": the write callback reported a failure");
    }
    const HRESULT hrWrite = m_pWriter->WriteResult();
    if (FAILED(hrWrite)) {
        const int err = m_pOutput->LastErrno();
        if (err != 0) {
            return FailWith(TARN_MUX_E_OUTPUT,
                            WordsWithErrno(what + ": cannot write the output", err), err);
        }
        return FailWith(TARN_MUX_E_OUTPUT, WordsWithCode(what + ": cannot write the output",
                                                         hrWrite));
    }
    if (hr == E_OUTOFMEMORY) return FailWith(TARN_MUX_E_NO_MEMORY, what + ": out of memory");
    // hr can be a success code here, when a run ended incomplete without an error; E_FAIL then
    // stands in, so that the words do not carry a success code.
    return FailWith(TARN_MUX_E_MULTIPLEXER,
                    WordsWithCode(what + ": the multiplexer failed", FAILED(hr) ? hr : E_FAIL));
}

tarn_mux_result CMuxSession::AddVideo(const BYTE* pHeader, size_t cb, int* pStream) {
    Mpeg1VideoFormat format;
    std::string reason;
    const HRESULT hr = VideoFormatFromHeader(pHeader, cb, &format, &reason);
    if (FAILED(hr)) return Refuse(ResultOfRefusal(hr), reason);
    // A failed allocation leaves pFacts null, which AddStream tests for both kinds of stream.
    std::unique_ptr<IStreamFacts> pFacts(new (std::nothrow) CMpeg1VideoFacts(format));
    STREAM_SETUP setup;
    setup.bVideo = true;
    // A picture lasts kUnitsPerSecond * den / num units: 400,000 at 25/1, which is 40 ms. At
    // 30000/1001 it is 333,666.67, so the grid gets the fraction rather than a rounded length.
    setup.grid = CFrameGrid(1, kUnitsPerSecond * format.uFrameRateDen, format.uFrameRateNum);
    setup.cbMaxFrame = TARN_MUX_MAX_PICTURE_BYTES;
    // Rows of macroblocks, 16 lines each, rounded up: a height of 240 gives 15 rows, and 1080
    // gives 1095 / 16 = 68.
    setup.uRows = (format.header.uHeight + 15) / 16;
    setup.uFrameRateNum = format.uFrameRateNum;
    setup.uFrameRateDen = format.uFrameRateDen;
    setup.uWidth = format.header.uWidth;
    setup.uHeight = format.header.uHeight;
    setup.uBitRate = format.uBitRate;
    return AddStream(std::move(pFacts), setup, pStream);
}

tarn_mux_result CMuxSession::AddAudio(const BYTE* pHeader, size_t cb, int* pStream) {
    MpegAudioFormat format;
    std::string reason;
    const HRESULT hr = AudioFormatFromHeader(pHeader, cb, &format, &reason);
    if (FAILED(hr)) return Refuse(ResultOfRefusal(hr), reason);
    std::unique_ptr<IStreamFacts> pFacts(new (std::nothrow) CMpegAudioFacts(format));
    STREAM_SETUP setup;
    // A frame lasts its samples over the sample rate: 1152 samples at 48000 Hz are 240,000 units,
    // or 24 ms.
    setup.grid = CFrameGrid(format.header.uSamplesPerFrame, kUnitsPerSecond,
                            format.header.uSampleRate);
    setup.cbMaxFrame = TARN_MUX_MAX_AUDIO_FRAME_BYTES;
    setup.audio = format.header;
    setup.uBitRate = format.header.uBitRate;
    return AddStream(std::move(pFacts), setup, pStream);
}

tarn_mux_result CMuxSession::AddStream(std::unique_ptr<IStreamFacts> pFacts,
                                       const STREAM_SETUP& setup, int* pStream) {
    if (pFacts == nullptr) return Refuse(TARN_MUX_E_NO_MEMORY, "no memory for a stream");
    // The state is tested under the exclusive lock, and Write starts the run under the same lock,
    // so no run can start while a stream is being added.
    std::unique_lock<std::shared_mutex> lock(m_Lock);
    if (m_State.load() != State::Building) return StateRefusal("cannot add a stream");
    const int n = StreamCount();
    if (n == TARN_MUX_MAX_STREAMS) {
        return Refuse(TARN_MUX_E_UNSUPPORTED, "too many streams: at most " +
                                                  std::to_string(TARN_MUX_MAX_STREAMS) +
                                                  " can be muxed");
    }
    TComRef<CPushSourceFilter> pSource;
    HRESULT hr = CPushSourceFilter::Create(std::move(pFacts), pSource.Out());
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(pSource.Get(), L"Source");
    if (FAILED(hr)) {
        return Refuse(hr == E_OUTOFMEMORY ? TARN_MUX_E_NO_MEMORY : TARN_MUX_E_MULTIPLEXER,
                      WordsWithCode("cannot set up the stream's source", hr));
    }
    // The multiplexer judges the format as the pins connect, so a failure here is reported as an
    // unsupported stream and not as a broken multiplexer. The state stays Building.
    hr = m_pGraph->ConnectToMultiplexer(pSource->Pin());
    if (FAILED(hr)) {
        return Refuse(TARN_MUX_E_UNSUPPORTED,
                      WordsWithCode("the multiplexer refused the stream", hr));
    }
    m_Streams[n].reset(new (std::nothrow) CMuxStream(std::move(pSource), setup));
    if (m_Streams[n] == nullptr) return Refuse(TARN_MUX_E_NO_MEMORY, "no memory for a stream");
    // The count goes up after the slot is filled, so every index below StreamCount() has a stream.
    // The number given out is that index, from 0 in the order of adding.
    m_nStreams.store(n + 1);
    *pStream = n;
    return TARN_MUX_OK;
}

// Needs m_Lock held exclusively, the state Building and at least one stream. Either failure makes
// the mux Failed, so a start is not tried twice.
tarn_mux_result CMuxSession::Start() {
    HRESULT hr = m_pGraph->ConnectMultiplexerTo(m_pWriter->GetPin(0));
    if (FAILED(hr)) {
        return FailWith(TARN_MUX_E_MULTIPLEXER, WordsWithCode("cannot connect the output", hr));
    }
    hr = m_pGraph->Run();
    if (FAILED(hr)) return FailRun(hr, "cannot start muxing");
    m_State.store(State::Running);
    return TARN_MUX_OK;
}

tarn_mux_result CMuxSession::Write(int stream, const BYTE* pData, size_t cb, int64_t llTimeNs,
                                   int64_t llDecodeNs, unsigned flags) {
    // Once the mux runs, this test spares each write the exclusive lock. It is repeated under the
    // lock because another thread's first write may have started the run in the meantime, and a
    // second Start must not follow.
    if (m_State.load() == State::Building) {
        std::unique_lock<std::shared_mutex> lock(m_Lock);
        if (m_State.load() == State::Building && StreamCount() != 0) {
            // A stream number that no stream has must not start the run.
            if (stream < 0 || stream >= StreamCount()) {
                return Refuse(TARN_MUX_E_STREAM, "no stream " + std::to_string(stream));
            }
            const tarn_mux_result result = Start();
            if (result != TARN_MUX_OK) return result;
        }
    }
    // A shared_mutex cannot turn an exclusive lock into a shared one, so the lock is let go and
    // taken anew. Finish may get in between, which is why WriteShared looks at the state again.
    // Sharing lets several threads write at once, while Finish waits until their writes have
    // returned.
    std::shared_lock<std::shared_mutex> lock(m_Lock);
    if (StreamCount() == 0) return Refuse(TARN_MUX_E_STATE, "cannot write: no stream was added");
    return WriteShared(stream, pData, cb, llTimeNs, llDecodeNs, flags);
}

// Needs m_Lock held, at least shared. The checks before target.Write refuse just this call and
// leave the mux running.
tarn_mux_result CMuxSession::WriteShared(int stream, const BYTE* pData, size_t cb,
                                         int64_t llTimeNs, int64_t llDecodeNs, unsigned flags) {
    if (m_State.load() != State::Running) return StateRefusal("cannot write");
    // Write tests the number only when it is about to start the run, so later writes depend on
    // this check.
    if (stream < 0 || stream >= StreamCount()) {
        return Refuse(TARN_MUX_E_STREAM, "no stream " + std::to_string(stream));
    }
    CMuxStream& target = *m_Streams[stream];
    if (cb > target.MaxFrameBytes()) {
        return Refuse(TARN_MUX_E_TOO_LARGE, "a frame of " + std::to_string(cb) +
                                                " bytes is above the " +
                                                std::to_string(target.MaxFrameBytes()) +
                                                " bytes a frame of this stream may have");
    }
    // The marker for a frame without a time is let through first, whatever its sign; otherwise 0
    // is the earliest time accepted.
    if (llTimeNs != TARN_MUX_NO_TIME && llTimeNs < 0) {
        return Refuse(TARN_MUX_E_ARGUMENT, "a presentation time before 0");
    }
    FRAME_OUTCOME outcome;
    const HRESULT hr =
        target.Write(pData, cb, llTimeNs, llDecodeNs, (flags & TARN_MUX_SYNC) != 0, &outcome);
    // Tested apart from FAILED, which does not catch S_FALSE. The stream's answers differ in
    // weight: S_FALSE and outcome.refusal turn down this frame and leave the mux running, while a
    // failed hr ends the whole mux. A warning is passed on even when the frame is then refused.
    if (hr == S_FALSE) {
        return Refuse(TARN_MUX_E_STATE,
                      "cannot write: stream " + std::to_string(stream) + " has ended");
    }
    if (FAILED(hr)) return FailRun(hr, "cannot write");
    if (!outcome.warning.empty()) Warn("stream " + std::to_string(stream) + ": " + outcome.warning);
    if (outcome.refusal != TARN_MUX_OK) {
        return Refuse(outcome.refusal, "cannot write to stream " + std::to_string(stream) + ": " +
                                           outcome.words);
    }
    // A file is written behind, so the failure found here may belong to the bytes of an earlier
    // write; a full disk can show up some calls later.
    return CheckOutput("cannot write");
}

// Looks at the output without waiting for it. FailRun gets S_OK because the callback or the writer
// is already known to have failed, and it finds that cause itself.
tarn_mux_result CMuxSession::CheckOutput(const char* pszWhat) {
    const bool bCallbackFailed = m_pCallback != nullptr && m_pCallback->CallbackFailed();
    if (!bCallbackFailed && SUCCEEDED(m_pWriter->WriteResult())) return TARN_MUX_OK;
    return FailRun(S_OK, pszWhat);
}

tarn_mux_result CMuxSession::EndStream(int stream) {
    std::shared_lock<std::shared_mutex> lock(m_Lock);
    const State state = m_State.load();
    if (state == State::Finished || state == State::Failed) return StateRefusal("cannot end");
    if (stream < 0 || stream >= StreamCount()) {
        return Refuse(TARN_MUX_E_STREAM, "no stream " + std::to_string(stream));
    }
    if (state == State::Building) {
        return Refuse(TARN_MUX_E_STATE, "cannot end a stream before the first write");
    }
    // Finish calls End on every stream again, so End has to accept a stream that has already
    // ended.
    const HRESULT hr = m_Streams[stream]->End();
    if (FAILED(hr)) return FailRun(hr, "cannot end the stream");
    return CheckOutput("cannot end the stream");
}

tarn_mux_result CMuxSession::Flush() {
    std::shared_lock<std::shared_mutex> lock(m_Lock);
    const State state = m_State.load();
    if (state == State::Finished || state == State::Failed) return StateRefusal("cannot flush");
    // Before the first write the multiplexer has written nothing.
    if (state == State::Building) return TARN_MUX_OK;
    // The held output is delivered first and waited for second; the other way round, the wait
    // would miss the bytes just delivered. Without the interface, the flush covers what the
    // multiplexer has already handed to the writer.
    if (m_pFlush.Get() != nullptr) {
        const HRESULT hr = m_pFlush->DeliverHeldOutput();
        if (FAILED(hr)) return FailRun(hr, "cannot flush");
    }
    const HRESULT hr = m_pWriter->WaitForWrites();
    if (FAILED(hr)) return FailRun(hr, "cannot flush");
    return CheckOutput("cannot flush");
}

tarn_mux_result CMuxSession::SetLog(tarn_mux_log_fn pLog, void* pContext) {
    // The lock is held while the log function runs, here and in Warn, so its calls come one at a
    // time and the kept warnings come before new ones. The function must not call SetLog on the
    // same mux, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_LogLock);
    m_pLog = pLog;
    m_pLogContext = pContext;
    // A null function turns the log off; from then on Warn keeps warnings again for the next one.
    if (m_pLog == nullptr) return TARN_MUX_OK;
    for (const std::string& words : m_EarlyWarnings) m_pLog(m_pLogContext, words.c_str());
    m_EarlyWarnings.clear();
    return TARN_MUX_OK;
}

void CMuxSession::Warn(const std::string& words) {
    std::lock_guard<std::mutex> lock(m_LogLock);
    if (m_pLog != nullptr) {
        m_pLog(m_pLogContext, words.c_str());
    } else if (m_EarlyWarnings.size() < kKeptWarnings) {
        m_EarlyWarnings.push_back(words);
    }
}

tarn_mux_result CMuxSession::SetTiming(tarn_mux_timing timing) {
    std::unique_lock<std::shared_mutex> lock(m_Lock);
    if (m_State.load() != State::Building) return StateRefusal("cannot change the timing");
    // Any value other than block timing selects decoder timing.
    const HRESULT hr = m_pTiming->SetTiming(timing == TARN_MUX_TIMING_BLOCK
                                                ? TARN_MPEG1MUX_TIMING_BLOCK
                                                : TARN_MPEG1MUX_TIMING_DECODER);
    if (FAILED(hr)) return Refuse(TARN_MUX_E_MULTIPLEXER, WordsWithCode("cannot set the timing", hr));
    return TARN_MUX_OK;
}

// The exclusive lock is held to the end, so other calls that take m_Lock wait until the output is
// committed or has failed.
tarn_mux_result CMuxSession::Finish() {
    std::unique_lock<std::shared_mutex> lock(m_Lock);
    const State state = m_State.load();
    if (state == State::Finished || state == State::Failed) return StateRefusal("cannot finish");
    if (StreamCount() == 0) return Refuse(TARN_MUX_E_STATE, "cannot finish: no stream was added");
    // A stream that got no frame is a track that stayed empty (a live source that never
    // started); without any frame there is no stream to write.
    bool bAnyFrame = false;
    for (int i = 0; i < StreamCount(); ++i) bAnyFrame = bAnyFrame || m_Streams[i]->Frames() != 0;
    // This refusal leaves the state alone, so the caller may still write and finish later. It also
    // ensures that the graph runs when EndAndWait is called, as a stream gets frames only after
    // Start.
    if (!bAnyFrame) return Refuse(TARN_MUX_E_STATE, "cannot finish: no stream holds a frame");
    for (int i = 0; i < StreamCount(); ++i) {
        const std::string cut = m_Streams[i]->LastPictureCutWarning();
        if (!cut.empty()) Warn("stream " + std::to_string(i) + ": " + cut);
    }
    const tarn_mux_result result = EndAndWait();
    if (result != TARN_MUX_OK) return result;
    // The run has ended complete and the graph is stopped by now, so half a stream is not
    // committed. Finished is stored after the commit; a failed commit leaves Failed, and the
    // destructor abandons the output.
    const HRESULT hr = m_pWriter->Commit();
    if (FAILED(hr)) {
        const int err = m_pOutput->LastErrno();
        if (err != 0) {
            return FailWith(TARN_MUX_E_OUTPUT, WordsWithErrno("cannot commit the output", err), err);
        }
        return FailWith(TARN_MUX_E_OUTPUT, WordsWithCode("cannot commit the output", hr));
    }
    m_State.store(State::Finished);
    return TARN_MUX_OK;
}

// Every stream is ended before the wait begins, including those that got no frame or were ended
// earlier by EndStream.
tarn_mux_result CMuxSession::EndAndWait() {
    for (int i = 0; i < StreamCount(); ++i) {
        const HRESULT hr = m_Streams[i]->End();
        if (FAILED(hr)) return FailRun(hr, "cannot finish");
    }
    MUX_RUN_END end;
    // The loop has no time limit of its own: it goes on until the run reports its end or the wait
    // fails.
    while (!end.bEnded) {
        const HRESULT hr = m_pGraph->WaitForEnd(kEndPollMilliseconds, &end);
        if (FAILED(hr)) return FailRun(hr, "cannot finish");
    }
    m_pGraph->Stop();
    // A run can end without being complete while its hr is a success, so both are tested.
    if (!end.bComplete || FAILED(end.hr)) return FailRun(end.hr, "cannot finish");
    return TARN_MUX_OK;
}

// The caller must have set pTotals->size, which FillSized checks.
tarn_mux_result CMuxSession::GetTotals(tarn_mux_totals* pTotals) {
    tarn_mux_summary summary;
    // The result can be ignored, as GetSummary returns nothing but TARN_MUX_OK.
    GetSummary(&summary);
    tarn_mux_totals totals{};
    totals.stream_count = summary.stream_count;
    totals.output_bytes = summary.output_bytes;
    totals.packs = summary.packs;
    totals.overhead_bytes = summary.overhead_bytes;
    return FillSized(totals, pTotals);
}

tarn_mux_result CMuxSession::GetStreamInfo(int stream, tarn_mux_stream_info* pInfo) {
    tarn_mux_summary summary;
    GetSummary(&summary);
    if (stream < 0 || stream >= summary.stream_count) {
        return Refuse(TARN_MUX_E_STREAM, "no stream " + std::to_string(stream));
    }
    const tarn_mux_stream_summary& figures = summary.streams[stream];
    // Read after GetSummary has let go of m_Lock. The number was checked against its count, and a
    // filled slot is not emptied before the destructor.
    const STREAM_SETUP& setup = m_Streams[stream]->Setup();
    tarn_mux_stream_info info{};
    info.stream_id = figures.stream_id;
    info.is_video = figures.is_video;
    info.frames = figures.frames;
    info.bytes = figures.bytes;
    info.duration_ns = figures.duration_ns;
    info.bit_rate = setup.uBitRate;
    // The fields of the other kind stay 0: an audio stream reports no width, a video stream no
    // sample rate.
    if (setup.bVideo) {
        info.width = setup.uWidth;
        info.height = setup.uHeight;
        info.frame_rate_num = setup.uFrameRateNum;
        info.frame_rate_den = setup.uFrameRateDen;
    } else {
        info.sample_rate = setup.audio.uSampleRate;
        info.layer = static_cast<int>(setup.audio.uLayer);
        info.channels = static_cast<int>(setup.audio.Channels());
    }
    return FillSized(info, pInfo);
}

tarn_mux_result CMuxSession::GetSummary(tarn_mux_summary* pSummary) {
    std::shared_lock<std::shared_mutex> lock(m_Lock);
    *pSummary = tarn_mux_summary{};
    int nVideo = 0;
    int nAudio = 0;
    uint64_t cbPayload = 0;
    for (int i = 0; i < StreamCount(); ++i) {
        const CMuxStream& stream = *m_Streams[i];
        tarn_mux_stream_summary& figures = pSummary->streams[i];
        figures.is_video = stream.IsVideo() ? 1 : 0;
        // Video and audio are numbered apart, each in the order of adding: audio, video, audio
        // gives 0xC0, 0xE0, 0xC1.
        figures.stream_id = static_cast<unsigned char>(stream.IsVideo() ? 0xE0 + nVideo++
                                                                        : 0xC0 + nAudio++);
        figures.frames = stream.Frames();
        figures.bytes = stream.Bytes();
        // From units of 100 ns to nanoseconds: 400,000 units become 40,000,000 ns.
        figures.duration_ns = stream.Duration() * kNanosecondsPerUnit;
        cbPayload += figures.bytes;
    }
    pSummary->stream_count = StreamCount();
    // The writer may be at work during these reads, so bytes and packs can come from slightly
    // different moments. With 1,050,000 bytes out and 1,000,000 of payload the overhead is 50,000;
    // with only 900,000 out it is 0, where the unsigned subtraction would wrap round.
    pSummary->output_bytes = static_cast<uint64_t>(m_pOutput->BytesWritten());
    pSummary->packs = m_pOutput->Packs();
    // Until the multiplexer has written them, queued bytes are payload but not yet output.
    pSummary->overhead_bytes =
        pSummary->output_bytes > cbPayload ? pSummary->output_bytes - cbPayload : 0;
    return TARN_MUX_OK;
}

}  // namespace tarn::libtarnmux
