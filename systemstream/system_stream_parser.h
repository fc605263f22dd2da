// Reads an ISO/IEC 11172-1 system stream and reports its structure and every violation found.
#pragma once

#include <span>

#include "systemstream/system_stream_report.h"
#include "systemstream/system_stream_sink.h"
#include "platform/win32/result_codes.h"

class CStreamWindow;

// Parses the whole stream in data into *pReport (cleared first). Violations of the stream's
// syntax are findings, not failures: the result is S_OK unless memory runs out (E_OUTOFMEMORY)
// or pReport is null (E_POINTER). After a violation the reader resynchronises at the next pack
// start code or end code. A stream cut short inside a structure is reported as truncated; a
// stream that ends cleanly after a pack without an end code is reported as missing it.
// Each pack and packet is handed to pSink, when given, as it is read; a failure of the sink
// ends the reading and is returned.
HRESULT ParseSystemStream(std::span<const BYTE> data, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                          SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink = nullptr);

// Parses the stream read through *pWindow front to back, as above: its packs and packets are
// kept only when the options ask, so that a stream of any length costs the window and the
// report. A failure to read comes back, after the findings up to it.
HRESULT ParseSystemStream(CStreamWindow* pWindow, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                          SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink = nullptr);
