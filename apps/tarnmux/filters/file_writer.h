// The file writer: a renderer whose one input pin takes the multiplexer's system stream and
// writes every sample at the byte position its times carry. End of stream goes to the graph as
// EC_COMPLETE, any failure as EC_ERRORABORT with its code; the file gets the output's name
// only when the application commits a run that succeeded.
#pragma once

#include <atomic>

#include "apps/tarnmux/filters/output_file.h"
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
    // Opens the file when it is not open yet and starts it over for the run.
    HRESULT Active() override;

private:
    CFileWriterFilter* const m_pWriter;
};

class CFileWriterFilter final : public CBaseFilter {
public:
    // A writer for pszPath ("-" for standard output). Nothing is created yet. The new filter
    // carries one reference for the caller.
    static HRESULT Create(const char* pszPath, CFileWriterFilter** ppFilter);

    // Creates the temporary file now, so that an unwritable place is told before the run;
    // otherwise the filter does it when it leaves Stopped.
    HRESULT Open();
    // After a run that ended with EC_COMPLETE: the file takes the output's name. Refused
    // (VFW_E_WRONG_STATE) when the last run did not reach its end, or the failure that ended
    // it; the temporary file is gone then.
    HRESULT Commit();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // Progress, readable from any thread: bytes written in the current run.
    LONGLONG BytesWritten() const { return m_llBytesWritten.load(std::memory_order_relaxed); }
    // S_OK, or the failure that ended writing (also sent as EC_ERRORABORT).
    HRESULT WriteResult() const { return m_hrWrite.load(); }
    const COutputFile& File() const { return m_file; }

private:
    friend class CFileWriterInputPin;

    CFileWriterFilter(const char* pszPath, HRESULT* phr);
    ~CFileWriterFilter() override;

    HRESULT OpenLocked();
    HRESULT StartRun();
    HRESULT WriteSample(IMediaSample* pSample);
    HRESULT EndRun();
    // Records the first failure, removes the temporary file and tells the graph.
    HRESULT Fail(HRESULT hr);

    CCritSec m_csFilter;
    // Held across Receive and EndOfStream, and by the calls that touch the file.
    CCritSec m_csReceive;
    char m_szPath[PATH_MAX] = {};
    COutputFile m_file;
    bool m_bEnded = false;
    std::atomic<HRESULT> m_hrWrite{S_OK};
    std::atomic<LONGLONG> m_llBytesWritten{0};
    CFileWriterInputPin m_pin;
};

}  // namespace tarn::tarnmux
