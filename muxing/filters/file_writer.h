// The file writer: a renderer whose one input pin takes the multiplexer's system stream and
// writes every sample at the byte position its times carry, on a thread of its own (a failed
// write is reported by the next sample or the end of stream). End of stream goes to the graph as
// EC_COMPLETE, any failure as EC_ERRORABORT with its code; the file gets the output's name
// only when the application commits a run that succeeded.
#pragma once

#include <atomic>

#include "muxing/filters/output_file.h"
#include "muxing/filters/sample_write_queue.h"
#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/input_pin.h"

namespace tarn::tarnmux {

class CFileWriterFilter;

class CFileWriterInputPin final : public CBaseInputPin {
public:
    CFileWriterInputPin(CFileWriterFilter* pFilter, CCritSec* pLock, HRESULT* phr);

    // MEDIATYPE_Stream / MEDIASUBTYPE_MPEG1System only.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    // Asks for output samples large and many enough to keep the writing thread busy.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Opens the file when it is not open yet and starts it over for the run.
    HRESULT Active() override;
    // Samples not yet written are dropped: a stopped run is not committed.
    HRESULT Inactive() override;

private:
    CFileWriterFilter* const m_pWriter;
};

class CFileWriterFilter final : public CBaseFilter, private ISampleWriteTarget {
public:
    // A writer for pszPath ("-" for standard output). Nothing is created yet. The new filter
    // carries one reference for the caller.
    static HRESULT Create(const char* pszPath, CFileWriterFilter** ppFilter);
    // A writer into pOutput, which the caller has opened and keeps alive while the filter
    // lives. Without bWriteBehind each sample is written on the thread that delivers it, before
    // Receive returns: for an output that is quick or whose owner wants its calls there.
    static HRESULT Create(ISystemStreamOutput* pOutput, bool bWriteBehind,
                          CFileWriterFilter** ppFilter);

    // Creates the temporary file now, so that an unwritable place is told before the run;
    // otherwise the filter does it when it leaves Stopped.
    HRESULT Open();
    // After a run that ended with EC_COMPLETE: the file takes the output's name. Refused
    // (VFW_E_WRONG_STATE) when the last run did not reach its end, or the failure that ended
    // it; the temporary file is gone then.
    HRESULT Commit();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // Waits until every sample handed over so far is written: S_OK, or the failure that ended
    // writing. Samples are written before delivery returns without write-behind.
    HRESULT WaitForWrites();

    // Progress, readable from any thread: bytes written in the current run.
    LONGLONG BytesWritten() const { return m_llBytesWritten.load(std::memory_order_relaxed); }
    // S_OK, or the failure that ended writing (also sent as EC_ERRORABORT).
    HRESULT WriteResult() const { return m_hrWrite.load(); }
    const ISystemStreamOutput& File() const { return *m_pOutput; }
    // The file being written, open for reading, while the filter writes its own; else -1.
    int ReadableOutput() const { return m_pOutput == &m_File ? m_File.ReadableDescriptor() : -1; }

private:
    friend class CFileWriterInputPin;

    CFileWriterFilter(const char* pszPath, ISystemStreamOutput* pOutput, bool bWriteBehind,
                      HRESULT* phr);
    ~CFileWriterFilter() override;

    static HRESULT CreateFor(const char* pszPath, ISystemStreamOutput* pOutput, bool bWriteBehind,
                             CFileWriterFilter** ppFilter);
    HRESULT OpenLocked();
    HRESULT StartRun();
    void StopRun();
    // Checks the sample's place on the streaming thread, then hands it to the writing thread.
    HRESULT QueueSample(IMediaSample* pSample);
    HRESULT WriteQueuedSample(IMediaSample* pSample) override;
    HRESULT EndRun();
    // Records the first failure, removes the temporary file and tells the graph.
    HRESULT Fail(HRESULT hr);

    CCritSec m_csFilter;
    // Held by the calls that touch the file or change the run's state; never while waiting on
    // the queue, and not by a sample's hand-over, which would wait for the write under way.
    CCritSec m_csReceive;
    char m_szPath[PATH_MAX] = {};
    COutputFile m_File;
    // m_File, or the output the application gave.
    ISystemStreamOutput* m_pOutput = &m_File;
    bool m_bWriteBehind = true;
    // Read without the lock by the streaming thread.
    std::atomic<bool> m_bEnded{false};
    std::atomic<HRESULT> m_hrWrite{S_OK};
    std::atomic<LONGLONG> m_llBytesWritten{0};
    CFileWriterInputPin m_Pin;
    CSampleWriteQueue m_Queue{this};
};

}  // namespace tarn::tarnmux
