// Reads a system stream file of any size front to back through a window.
#pragma once

#include "systemstream/system_stream_report.h"
#include "systemstream/system_stream_sink.h"
#include "platform/win32/result_codes.h"

// Parses the stream in the file at pszPath, or on standard input for "-", as ParseSystemStream
// does, handing each pack and packet to pSink when given. Anything but a directory is read: a
// directory is refused with ERROR_DIRECTORY. Failures to open or read the file come back as
// HRESULTs of their Win32 error codes.
HRESULT ReadSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                             SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink = nullptr);

// As ReadSystemStreamFile, for a regular file only: anything else is refused with E_INVALIDARG.
HRESULT ParseSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                              SYSTEM_STREAM_REPORT* pReport);
