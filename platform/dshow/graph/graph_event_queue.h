// The filter graph's event queue: what the filters notify, kept in arrival order for the
// application, and the record of how the current streaming run ended.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/dshow/event_interfaces.h"

class CGraphEventQueue {
public:
    CGraphEventQueue() = default;
    ~CGraphEventQueue();
    CGraphEventQueue(const CGraphEventQueue&) = delete;
    CGraphEventQueue& operator=(const CGraphEventQueue&) = delete;

    // Creates the event handle the application may wait on.
    HRESULT Init();

    // A streaming run starts (the graph leaves Stopped): EC_COMPLETE is awaited from
    // nRenderers renderers and the end of the previous run is forgotten.
    void BeginRun(LONG nRenderers);
    // The graph stopped: completions are no longer counted.
    void EndRun();
    // Whether the graph is running (or on its way there); WaitForCompletion needs it.
    void SetRunning(bool bRunning);

    // Called by filters, often on their streaming threads.
    HRESULT Notify(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2);

    HRESULT GetEventHandle(OAEVENT* phEvent);
    HRESULT GetEvent(LONG* plEventCode, LONG_PTR* plParam1, LONG_PTR* plParam2, LONG msTimeout);
    HRESULT WaitForCompletion(LONG msTimeout, LONG* plEvCode);
    HRESULT CancelDefaultHandling(LONG lEvCode);
    HRESULT RestoreDefaultHandling(LONG lEvCode);

private:
    struct Event {
        LONG lCode;
        LONG_PTR lParam1;
        LONG_PTR lParam2;
    };

    static bool EndsRun(LONG lEventCode);
    // Both run with m_Mutex held.
    void Post(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2);
    void CountCompletion(LONG_PTR lResult, LONG_PTR lRenderer);
    void UpdateSignal();

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Event> m_Events;
    HANDLE m_hEvent = nullptr;

    bool m_bRunning = false;
    // Completions are counted from BeginRun to EndRun.
    bool m_bCounting = false;
    bool m_bDefaultCompletion = true;
    LONG m_nRenderers = 0;
    // Renderers that sent EC_COMPLETE in this run; a notification without a filter counts
    // as one more renderer each time.
    std::vector<LONG_PTR> m_CompletedRenderers;
    LONG m_nAnonymousCompletions = 0;
    HRESULT m_hrCompletion = S_OK;
    bool m_bCompletionPosted = false;

    bool m_bEnded = false;
    LONG m_lEndCode = 0;
};
