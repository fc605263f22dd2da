/*
 * Runs timer callbacks on one lazily started thread and lets callers cancel them, with or without
 * waiting. The exported functions at the end forward to a single service object, whose mutex
 * guards the registered queues and timers. Creating a timer registers it and wakes the thread,
 * which picks the earliest due time and releases the mutex while it sleeps and during each
 * callback. Deletion unlinks the timer first, then settles the caller's completion event against a
 * callback that may still be running. Handles are the addresses of these objects, looked up in the
 * maps before they are dereferenced.
 */
#include "platform/win32/timer_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win32/event.h"
#include "platform/win32/last_error.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Queue;

// Owned through shared_ptr by m_Timers. The timer thread and a deleting call hold references of
// their own, so the object outlives its unlinking for as long as either still uses it.
struct Timer {
    Queue* queue = nullptr;
    WAITORTIMERCALLBACK callback = nullptr;
    PVOID parameter = nullptr;
    Clock::time_point due;
    std::chrono::milliseconds period{0};
    bool expired = false;  // a one-shot timer that has fired
    bool running = false;  // its callback is on the timer thread now
    // Set by Unlink, possibly in mid-callback; it tells Run to signal the completion events
    // instead of rescheduling.
    bool deleted = false;
    std::vector<HANDLE> completionEvents;  // set when the running callback returns
};

// The pointers do not own; they let DeleteQueue find its timers, and Unlink keeps this set and
// m_Timers in step.
struct Queue {
    std::set<Timer*> timers;
};

// The timer thread and every queue and timer of the process. It is never destroyed, so that
// modules unloading at process exit can still delete their timers.
class CTimerService {
public:
    static CTimerService& Instance() {
        static CTimerService* service = new CTimerService;
        return *service;
    }

    HANDLE CreateQueue() {
        auto queue = std::unique_ptr<Queue>(new (std::nothrow) Queue);
        if (queue == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::lock_guard lock(m_Mutex);
        Queue* raw = queue.get();
        m_Queues.emplace(raw, std::move(queue));
        return static_cast<HANDLE>(raw);
    }

    BOOL CreateTimer(PHANDLE result, HANDLE queueHandle, WAITORTIMERCALLBACK callback,
                     PVOID parameter, DWORD dueTime, DWORD period, ULONG flags) {
        if (result == nullptr || callback == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *result = nullptr;
        auto timer = std::shared_ptr<Timer>(new (std::nothrow) Timer);
        if (timer == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        timer->callback = callback;
        timer->parameter = parameter;
        timer->due = Clock::now() + std::chrono::milliseconds(dueTime);
        // With the flag the period stays 0, which Run treats as one-shot.
        if ((flags & WT_EXECUTEONLYONCE) == 0) timer->period = std::chrono::milliseconds(period);

        std::lock_guard lock(m_Mutex);
        Queue* queue = FindQueue(queueHandle);
        if (queue == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Starting the thread before registering the timer leaves nothing to undo when the start
        // fails. The new thread blocks on m_Mutex in Run until this call ends, so it finds
        // m_Thread assigned and the timer in the map.
        if (!m_Thread.joinable()) {
            try {
                m_Thread = std::thread([this] { Run(); });
            } catch (...) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
        }
        timer->queue = queue;
        queue->timers.insert(timer.get());
        Timer* raw = timer.get();
        m_Timers.emplace(raw, std::move(timer));
        // The thread may be sleeping towards a later due time than the new one.
        m_Wake.notify_all();
        *result = static_cast<HANDLE>(raw);
        return TRUE;
    }

    BOOL DeleteTimer(HANDLE queueHandle, HANDLE timerHandle, HANDLE completionEvent) {
        std::unique_lock lock(m_Mutex);
        Queue* queue = FindQueue(queueHandle);
        auto it = m_Timers.find(static_cast<Timer*>(timerHandle));
        // A timer of another queue is refused too, so a null queue matches only timers of the
        // default queue.
        if (queue == nullptr || it == m_Timers.end() || it->second->queue != queue) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::shared_ptr<Timer> timer = Unlink(it);
        m_Wake.notify_all();
        return FinishDeletion(lock, timer.get(), completionEvent);
    }

    BOOL DeleteQueue(HANDLE queueHandle, HANDLE completionEvent) {
        std::unique_lock lock(m_Mutex);
        auto queueIt = m_Queues.find(static_cast<Queue*>(queueHandle));
        // Null means the default queue elsewhere, but that queue cannot be deleted.
        if (queueHandle == nullptr || queueIt == m_Queues.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        std::shared_ptr<Timer> running;
        // A copy, because Unlink erases from the very set that would be walked.
        const std::vector<Timer*> timers(queueIt->second->timers.begin(),
                                         queueIt->second->timers.end());
        for (Timer* raw : timers) {
            std::shared_ptr<Timer> timer = Unlink(m_Timers.find(raw));
            // One slot is enough: a single thread makes the callbacks, so at most one timer is
            // running.
            if (timer->running) running = std::move(timer);
        }
        // The queue goes before any wait: FinishDeletion may release the mutex, and no timer can
        // then be added to it.
        m_Queues.erase(queueIt);
        m_Wake.notify_all();
        if (running == nullptr) {
            if (completionEvent != nullptr && completionEvent != INVALID_HANDLE_VALUE) {
                SetEvent(completionEvent);
            }
            return TRUE;
        }
        return FinishDeletion(lock, running.get(), completionEvent);
    }

private:
    CTimerService() = default;

    Queue* FindQueue(HANDLE handle) {
        if (handle == nullptr) return &m_DefaultQueue;
        auto it = m_Queues.find(static_cast<Queue*>(handle));
        return it == m_Queues.end() ? nullptr : it->second.get();
    }

    // Needs m_Mutex held. The reference is moved out before the map entry is erased, since the
    // timer is still used afterwards; the caller's copy then keeps it alive.
    std::shared_ptr<Timer> Unlink(std::unordered_map<Timer*, std::shared_ptr<Timer>>::iterator it) {
        std::shared_ptr<Timer> timer = std::move(it->second);
        m_Timers.erase(it);
        timer->queue->timers.erase(timer.get());
        timer->deleted = true;
        return timer;
    }

    // The timer is unlinked; settles the completion event against a callback that may run.
    BOOL FinishDeletion(std::unique_lock<std::mutex>& lock, Timer* timer, HANDLE completionEvent) {
        const bool realEvent =
            completionEvent != nullptr && completionEvent != INVALID_HANDLE_VALUE;
        if (!timer->running) {
            if (realEvent) SetEvent(completionEvent);
            return TRUE;
        }
        if (std::this_thread::get_id() == m_Thread.get_id()) {
            // From the running callback itself: it cannot finish while we wait for it.
            if (realEvent) timer->completionEvents.push_back(completionEvent);
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        if (completionEvent == INVALID_HANDLE_VALUE) {
            // The wait releases the mutex, which Run needs in order to clear the flag. An unlinked
            // timer is not picked again, so the flag cannot turn true once more.
            m_CallbackDone.wait(lock, [timer] { return !timer->running; });
            return TRUE;
        }
        if (realEvent) {
            timer->completionEvents.push_back(completionEvent);
            return TRUE;
        }
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    // Scans all timers for the earliest due time; null when there are none or all have expired.
    std::shared_ptr<Timer> NextTimer() {
        std::shared_ptr<Timer> next;
        for (const auto& [raw, timer] : m_Timers) {
            if (!timer->expired && (next == nullptr || timer->due < next->due)) next = timer;
        }
        return next;
    }

    void Run() {
        std::unique_lock lock(m_Mutex);
        while (true) {
            std::shared_ptr<Timer> timer = NextTimer();
            if (timer == nullptr) {
                m_Wake.wait(lock);
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (timer->due > now) {
                // Timeout and wake-up both go back to NextTimer, since meanwhile an earlier timer
                // may have been added or this one deleted.
                m_Wake.wait_until(lock, timer->due);
                continue;
            }
            timer->running = true;
            // Without the mutex the callback can itself create and delete timers. The local
            // shared_ptr keeps this timer valid if it is deleted meanwhile.
            lock.unlock();
            timer->callback(timer->parameter, TRUE);
            lock.lock();
            timer->running = false;
            if (timer->deleted) {
                for (HANDLE event : timer->completionEvents) SetEvent(event);
                timer->completionEvents.clear();
            } else if (timer->period.count() == 0) {
                // An expired timer stays in m_Timers, so its handle remains valid for deletion.
                timer->expired = true;
            } else {
                // A callback that overran its period does not cause a burst of catch-up calls.
                timer->due = std::max(timer->due + timer->period, Clock::now());
            }
            m_CallbackDone.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_CallbackDone;
    std::unordered_map<Timer*, std::shared_ptr<Timer>> m_Timers;
    std::unordered_map<Queue*, std::unique_ptr<Queue>> m_Queues;
    Queue m_DefaultQueue;
    // Joinable from its first start on. Destroying a joinable std::thread terminates the process,
    // another reason to keep the service alive.
    std::thread m_Thread;
};

}  // namespace

HANDLE CreateTimerQueue() { return CTimerService::Instance().CreateQueue(); }

BOOL CreateTimerQueueTimer(PHANDLE timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                           PVOID parameter, DWORD dueTime, DWORD period, ULONG flags) {
    return CTimerService::Instance().CreateTimer(timer, queue, callback, parameter, dueTime, period,
                                                flags);
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent) {
    return CTimerService::Instance().DeleteTimer(queue, timer, completionEvent);
}

BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completionEvent) {
    return CTimerService::Instance().DeleteQueue(queue, completionEvent);
}

BOOL DeleteTimerQueue(HANDLE queue) { return DeleteTimerQueueEx(queue, nullptr); }
