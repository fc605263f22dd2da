// The trace call and the module-wide flags word that decides whether and where lines go.
#pragma once

#include <atomic>

#include "platform/win32/types.h"

// Trace flag bits.
constexpr DWORD TRACE_TO_FILE = 0x01;
constexpr DWORD TRACE_TIME_OF_DAY = 0x02;
constexpr DWORD TRACE_THREAD_ID = 0x04;
constexpr DWORD TRACE_ENABLED = 0x08;
constexpr DWORD TRACE_GROUP_DIGITS = 0x10;
constexpr DWORD TRACE_HANDLE_COUNT = 0x20;
constexpr DWORD TRACE_TO_DEBUGGER = 0x40;

// Module-wide; initially 0x10 (tracing off), or TARN_TRACE_FLAGS when the module loads.
// Atomic because any thread may trace while a test or the application changes it.
extern std::atomic<DWORD> g_dwTraceFlags;

// Path of the trace file: TARN_TRACE_FILE when the module loads, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/tarn/TarnTrace.txt; empty when neither fits.
extern WCHAR g_szTraceFile[MAX_PATH];

// printf-style; the system's formats begin with a line feed (the break comes before the text).
void TraceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
