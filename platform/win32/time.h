// Sleeping, tick counts, the performance counter and local time.
#pragma once

#include "platform/win32/types.h"

// Sleep(0) yields the processor.
void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// A monotonic nanosecond counter: the frequency is 1,000,000,000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetLocalTime(LPSYSTEMTIME time);
