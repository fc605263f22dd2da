// Process and thread identity, the handle count and the debugger output.
#pragma once

#include "platform/win32/types.h"

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// The pseudo handle of the calling process, as on the original platform ((HANDLE)-1).
HANDLE GetCurrentProcess();
// Counts the process's open file descriptors. Only the current process can be asked.
BOOL GetProcessHandleCount(HANDLE process, DWORD* count);
// The debugger output of this platform is standard error.
void OutputDebugStringA(LPCSTR text);
