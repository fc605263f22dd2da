/*
 * Writes incoming stream samples to a file at the positions carried in their time stamps. The
 * input pin passes each sample that the base class accepts to the filter, which owns the
 * descriptor. Writes and the end-of-stream notice take the same receive lock, so completion is not
 * announced in the middle of a write.
 */
#include "stream_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/dshow/media_guids.h"
#include "platform/win32/last_error.h"

namespace {

// {4E2C7F0A-9B31-4D56-8A1E-2F6B3C9D7E11}
constexpr CLSID CLSID_StreamFileWriter = {
    0x4E2C7F0A, 0x9B31, 0x4D56, {0x8A, 0x1E, 0x2F, 0x6B, 0x3C, 0x9D, 0x7E, 0x11}};

// Must be called right after the failing call, before anything else can change errno.
HRESULT LastErrnoResult() { return HRESULT_FROM_WIN32(tarn::win32::Win32ErrorFromErrno(errno)); }

}  // namespace

CStreamWriterPin::CStreamWriterPin(CStreamFileWriter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(L"stream writer pin", pFilter, pLock, phr, L"Input"), m_pWriter(pFilter) {}

HRESULT CStreamWriterPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    return *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_MPEG1System
               ? S_OK
               : S_FALSE;
}

// The base class checks the sample first; a result other than S_OK, S_FALSE included, goes back to
// the sender and nothing is written.
HRESULT CStreamWriterPin::Receive(IMediaSample* pSample) {
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    return m_pWriter->WriteSample(pSample);
}

HRESULT CStreamWriterPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    CAutoLock lock(&m_pWriter->m_csReceive);
    return m_pWriter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

CStreamFileWriter::CStreamFileWriter(int fd, HRESULT* phr)
    : CBaseFilter(L"stream file writer", nullptr, &m_csFilter, CLSID_StreamFileWriter, phr),
      m_Fd(fd),
      m_Pin(this, &m_csFilter, phr) {}

CStreamFileWriter::~CStreamFileWriter() { close(m_Fd); }

HRESULT CStreamFileWriter::Create(const char* pszPath, CStreamFileWriter** ppFilter) {
    if (pszPath == nullptr || ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    const int fd = open(pszPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return LastErrnoResult();
    HRESULT hr = S_OK;
    auto* pFilter = new (std::nothrow) CStreamFileWriter(fd, &hr);
    if (pFilter == nullptr) {
        // No filter exists yet to own the descriptor, so it is closed here; once the constructor
        // has run, the destructor closes it.
        close(fd);
        return E_OUTOFMEMORY;
    }
    pFilter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pFilter->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

HRESULT CStreamFileWriter::WriteSample(IMediaSample* pSample) {
    CAutoLock lock(&m_csReceive);
    // The multiplexer stamps each sample with its byte positions in the stream.
    REFERENCE_TIME llStart = 0;
    REFERENCE_TIME llStop = 0;
    HRESULT hr = pSample->GetTime(&llStart, &llStop);
    BYTE* pData = nullptr;
    if (SUCCEEDED(hr)) hr = pSample->GetPointer(&pData);
    const LONG cbData = pSample->GetActualDataLength();
    if (SUCCEEDED(hr) && (llStart < 0 || cbData < 0)) hr = E_INVALIDARG;
    // pwrite may store only part of the data: if 1000 of 2324 bytes go out, the next pass writes
    // the other 1324 at llStart + 1000. Positioned writes also let a later sample overwrite
    // earlier bytes, as they don't depend on a file offset.
    for (LONG cbDone = 0; SUCCEEDED(hr) && cbDone < cbData;) {
        const ssize_t cbWritten = pwrite(m_Fd, pData + cbDone, static_cast<size_t>(cbData - cbDone),
                                         static_cast<off_t>(llStart + cbDone));
        if (cbWritten < 0 && errno == EINTR) continue;
        if (cbWritten <= 0) {
            hr = cbWritten < 0 ? LastErrnoResult() : E_FAIL;
        } else {
            cbDone += static_cast<LONG>(cbWritten);
        }
    }
    // The graph learns of the failure from the event, while the sender gets the same code as the
    // result.
    if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}
