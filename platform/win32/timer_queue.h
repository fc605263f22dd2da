// Timer queues. All timers of the process run on one timer thread of the runtime, started
// with the first timer; callbacks therefore never run concurrently with each other.
#pragma once

#include "platform/win32/types.h"

using WAITORTIMERCALLBACK = void (*)(PVOID parameter, BOOLEAN timerOrWaitFired);

constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
constexpr ULONG WT_EXECUTEONLYONCE = 0x00000008;

HANDLE CreateTimerQueue();
// A null queue is the process's default queue. The first call comes after dueTime ms, then
// every period ms (0: once; WT_EXECUTEONLYONCE also makes it once).
BOOL CreateTimerQueueTimer(PHANDLE timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                           PVOID parameter, DWORD dueTime, DWORD period, ULONG flags);
// completionEvent: INVALID_HANDLE_VALUE waits for a running callback to return; null returns
// at once (FALSE with ERROR_IO_PENDING when the callback is still running); an event is set
// once the callback has returned. Called from the timer's own callback, the call never waits
// for that callback (it cannot return first): FALSE with ERROR_IO_PENDING, and an event given
// is set after the callback.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent);
// Deletes every timer of the queue as above, then the queue.
BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completionEvent);
BOOL DeleteTimerQueue(HANDLE queue);
