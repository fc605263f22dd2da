// Reads a system stream file of any size front to back through a window.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "apps/systemstream/system_stream_report.h"
#include "apps/systemstream/system_stream_sink.h"
#include "platform/win32/result_codes.h"

// A whole file's bytes, for as long as the object lives: a regular file mapped read-only,
// anything else but a directory (a pipe, a terminal, standard input as "-") read into memory.
class CStreamFileBytes {
public:
    CStreamFileBytes() = default;
    ~CStreamFileBytes();
    CStreamFileBytes(const CStreamFileBytes&) = delete;
    CStreamFileBytes& operator=(const CStreamFileBytes&) = delete;

    // A directory is refused with ERROR_DIRECTORY; other failures carry the system's code.
    HRESULT Open(const char* pszPath);
    // A regular file only: anything else is refused with E_INVALIDARG.
    HRESULT OpenRegular(const char* pszPath);
    std::span<const BYTE> Bytes() const;

private:
    HRESULT Map(int fd, size_t cbFile);
    HRESULT ReadAll(int fd);

    void* m_pView = nullptr;
    size_t m_cbView = 0;
    std::vector<BYTE> m_read;
};

// Parses the stream in the file at pszPath, or on standard input for "-", as ParseSystemStream
// does, handing each pack and packet to pSink when given. Anything but a directory is read: a
// directory is refused with ERROR_DIRECTORY. Failures to open or read the file come back as
// HRESULTs of their Win32 error codes.
HRESULT ReadSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                             SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink = nullptr);

// As ReadSystemStreamFile, for a regular file only: anything else is refused with E_INVALIDARG.
HRESULT ParseSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                              SYSTEM_STREAM_REPORT* pReport);
