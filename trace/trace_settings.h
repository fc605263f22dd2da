// Where the initial trace flags and trace file path come from: the environment at module load.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

// TARN_TRACE_FLAGS: "0x" and 1 to 8 hex digits, or decimal digits within 32 bits.
// Anything else is refused and leaves *flags unchanged.
bool ParseTraceFlags(const char* text, DWORD* flags);

// The trace file path: traceFile (TARN_TRACE_FILE) when set and it fits, else
// stateHome/tarn/TarnTrace.txt (XDG_STATE_HOME, only if absolute), else
// home/.local/state/tarn/TarnTrace.txt. Any argument may be null. Returns false and leaves
// the empty text when no path fits into capacity characters (terminator included).
bool BuildTraceFilePath(const char* traceFile, const char* stateHome, const char* home, WCHAR* path,
                        size_t capacity);
