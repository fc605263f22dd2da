// A renderer that writes the multiplexer's system stream to a file: every sample goes to the
// byte position its times carry. End of stream reaches the graph as EC_COMPLETE, a failed
// write as EC_ERRORABORT with its code.
#pragma once

#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/input_pin.h"

class CStreamFileWriter;

class CStreamWriterPin final : public CBaseInputPin {
public:
    CStreamWriterPin(CStreamFileWriter* pFilter, CCritSec* pLock, HRESULT* phr);

    // MEDIATYPE_Stream / MEDIASUBTYPE_MPEG1System only.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

private:
    CStreamFileWriter* const m_pWriter;
};

class CStreamFileWriter final : public CBaseFilter {
public:
    // Creates (or truncates) pszPath now, so that an unwritable place is told at once. The
    // new filter carries one reference for the caller.
    static HRESULT Create(const char* pszPath, CStreamFileWriter** ppFilter);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    IPin* InputPin() { return &m_Pin; }

private:
    friend class CStreamWriterPin;

    CStreamFileWriter(int fd, HRESULT* phr);
    ~CStreamFileWriter() override;

    HRESULT WriteSample(IMediaSample* pSample);

    CCritSec m_csFilter;
    // Serialises the streaming thread's writes with the end of the stream.
    CCritSec m_csReceive;
    const int m_Fd;
    CStreamWriterPin m_Pin;
};
