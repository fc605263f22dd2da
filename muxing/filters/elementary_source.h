// A source filter for one elementary stream: one output pin ("Output") that copies each parser
// sample once into a delivery buffer and pushes it downstream, on the thread of the run's
// window and in the seat's turn. It streams from when the filter leaves Stopped until it stops.
#pragma once

#include <atomic>
#include <memory>

#include "muxing/filters/elementary_stream.h"
#include "muxing/filters/pacing_window.h"
#include "muxing/filters/stream_output_pin.h"
#include "platform/dshow/strmbase/base_filter.h"

namespace tarn::tarnmux {

class CElementarySourceFilter;

class CElementarySourcePin final : public CStreamOutputPin, private IPacedSource {
public:
    CElementarySourcePin(CElementarySourceFilter* pFilter, CCritSec* pLock, HRESULT* phr);
    ~CElementarySourcePin() override;

    // A connected source takes part in the pacing of every run.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    // Stops the streaming when the filter goes away unstopped.
    void Shutdown();

private:
    // On the window's thread, in the seat's turn.
    HRESULT PrepareSample(bool* pbTimed, REFERENCE_TIME* prtStart) override;
    HRESULT DeliverPrepared() override;
    void StreamingEnded(HRESULT hr) override;

    CElementarySourceFilter* const m_pSource;
    std::atomic<bool> m_bStopRequested{false};
    bool m_bStreaming = false;
    // The sample made ready and not delivered yet: the window's thread's, and Inactive's once
    // the seat has left the window.
    IMediaSample* m_pPrepared = nullptr;
    REFERENCE_TIME m_rtPreparedStop = 0;
    bool m_bPreparedTimed = false;
};

class CElementarySourceFilter final : public CBaseFilter {
public:
    // A source of an opened parser's stream (the adapter owns the parser). pWindow may be
    // null for a source that nobody paces: it then has a window of its own. The filter keeps a
    // reference on the window. The new filter carries one reference for the caller.
    static HRESULT Create(std::unique_ptr<IElementaryStream> pStream, CPacingWindow* pWindow,
                          CElementarySourceFilter** ppFilter);
    // Opens the parser, then makes its source.
    static HRESULT CreateVideo(std::unique_ptr<CMpeg1VideoParser> pParser,
                               std::unique_ptr<IByteSource> pSource, CPacingWindow* pWindow,
                               CElementarySourceFilter** ppFilter);
    static HRESULT CreateAudio(std::unique_ptr<CMpegAudioParser> pParser,
                               std::unique_ptr<IByteSource> pSource, CPacingWindow* pWindow,
                               CElementarySourceFilter** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CElementarySourcePin* Pin() { return &m_Pin; }

    // Read by the streaming thread while it runs; read its parser's counts and reasons only
    // while the filter is stopped.
    IElementaryStream* Stream() const { return m_pStream.get(); }

    // Progress, readable from any thread at any time: stream bytes consumed, and the latest
    // stop time delivered.
    LONGLONG BytesRead() const { return m_llBytesRead.load(std::memory_order_relaxed); }
    REFERENCE_TIME MediaTimeReached() const { return m_rtReached.load(std::memory_order_relaxed); }
    // S_OK, or the failure that ended the last run's stream (also sent as EC_ERRORABORT).
    HRESULT StreamResult() const { return m_hrStream.load(); }
    // True once the last run delivered end of stream.
    bool EndOfStreamDelivered() const { return m_bEndOfStream.load(); }

private:
    friend class CElementarySourcePin;

    template <class TStream, class TParser>
    static HRESULT CreateFor(std::unique_ptr<TParser> pParser, std::unique_ptr<IByteSource> pSource,
                             CPacingWindow* pWindow, CElementarySourceFilter** ppFilter);

    CElementarySourceFilter(std::unique_ptr<IElementaryStream> pStream, CPacingWindow* pWindow,
                            HRESULT* phr);
    ~CElementarySourceFilter() override;

    CCritSec m_csFilter;
    std::unique_ptr<IElementaryStream> m_pStream;
    CPacingWindow* m_pWindow;
    int m_iSeat = -1;
    std::atomic<LONGLONG> m_llBytesRead{0};
    std::atomic<REFERENCE_TIME> m_rtReached{0};
    std::atomic<HRESULT> m_hrStream{S_OK};
    std::atomic<bool> m_bEndOfStream{false};
    // Last: destroyed first, so its streaming has stopped while the members above still exist.
    CElementarySourcePin m_Pin;
};

}  // namespace tarn::tarnmux
