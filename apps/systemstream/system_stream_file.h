// Reads a system stream file of any size by mapping it into memory.
#pragma once

#include "apps/systemstream/system_stream_report.h"
#include "platform/win32/result_codes.h"

// Maps the file at pszPath read-only and parses it as ParseSystemStream does. Failures to open,
// examine or map the file come back as HRESULTs of their Win32 error codes.
HRESULT ParseSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                              SYSTEM_STREAM_REPORT* pReport);
