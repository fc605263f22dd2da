#include "platform/dshow/graph/graph_event_queue.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/win32/event.h"

namespace {

// A negative time-out (INFINITE seen as a LONG) waits for ever.
template <class Predicate>
bool WaitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, LONG msTimeout,
             Predicate ready) {
    if (msTimeout < 0) {
        changed.wait(lock, ready);
        return true;
    }
    // The predicate is tested before any sleep, so a time-out of 0 polls, and it has the last word
    // when time runs out.
    return changed.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
}

}  // namespace

CGraphEventQueue::~CGraphEventQueue() {
    if (m_hEvent != nullptr) CloseHandle(m_hEvent);
}

HRESULT CGraphEventQueue::Init() {
    // Manual reset: the event stays signalled through satisfied waits until UpdateSignal finds the
    // queue empty.
    m_hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return m_hEvent != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool CGraphEventQueue::EndsRun(LONG lEventCode) {
    return lEventCode == EC_COMPLETE || lEventCode == EC_ERRORABORT || lEventCode == EC_USERABORT;
}

void CGraphEventQueue::BeginRun(LONG nRenderers) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bCounting = true;
    m_nRenderers = nRenderers;
    m_CompletedRenderers.clear();
    m_nAnonymousCompletions = 0;
    m_hrCompletion = S_OK;
    m_bCompletionPosted = false;
    m_bEnded = false;
    m_lEndCode = 0;
}

void CGraphEventQueue::EndRun() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bCounting = false;
    m_bRunning = false;
    m_Changed.notify_all();
}

void CGraphEventQueue::SetRunning(bool bRunning) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bRunning = bRunning;
    m_Changed.notify_all();
}

HRESULT CGraphEventQueue::Notify(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    try {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (lEventCode == EC_COMPLETE && m_bDefaultCompletion) {
            // Outside a run a renderer's completion has no run to end.
            if (m_bCounting) CountCompletion(lParam1, lParam2);
            return S_OK;
        }
        Post(lEventCode, lParam1, lParam2);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CGraphEventQueue::Post(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    m_Events.push_back(Event{lEventCode, lParam1, lParam2});
    if (m_bCounting && !m_bEnded && EndsRun(lEventCode)) {
        m_bEnded = true;
        m_lEndCode = lEventCode;
    }
    UpdateSignal();
    m_Changed.notify_all();
}

void CGraphEventQueue::CountCompletion(LONG_PTR lResult, LONG_PTR lRenderer) {
    const HRESULT hr = static_cast<HRESULT>(lResult);
    if (FAILED(hr) && SUCCEEDED(m_hrCompletion)) m_hrCompletion = hr;
    if (lRenderer == 0) {
        ++m_nAnonymousCompletions;
    } else if (std::find(m_CompletedRenderers.begin(), m_CompletedRenderers.end(), lRenderer) ==
               m_CompletedRenderers.end()) {
        m_CompletedRenderers.push_back(lRenderer);
    } else {
        return;
    }
    const LONG nCompleted =
        static_cast<LONG>(m_CompletedRenderers.size()) + m_nAnonymousCompletions;
    if (!m_bCompletionPosted && nCompleted >= m_nRenderers) {
        m_bCompletionPosted = true;
        Post(EC_COMPLETE, m_hrCompletion, 0);
    }
}

void CGraphEventQueue::UpdateSignal() {
    if (m_hEvent == nullptr) return;
    if (m_Events.empty()) {
        ResetEvent(m_hEvent);
    } else {
        SetEvent(m_hEvent);
    }
}

// Hands out the queue's own handle, not a duplicate; the destructor closes it, so the caller must
// not.
HRESULT CGraphEventQueue::GetEventHandle(OAEVENT* phEvent) {
    if (phEvent == nullptr) return E_POINTER;
    *phEvent = reinterpret_cast<OAEVENT>(m_hEvent);
    return S_OK;
}

HRESULT CGraphEventQueue::GetEvent(LONG* plEventCode, LONG_PTR* plParam1, LONG_PTR* plParam2,
                                   LONG msTimeout) {
    if (plEventCode == nullptr || plParam1 == nullptr || plParam2 == nullptr) return E_POINTER;
    *plEventCode = 0;
    *plParam1 = 0;
    *plParam2 = 0;
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!WaitFor(m_Changed, lock, msTimeout, [this] { return !m_Events.empty(); })) {
        return E_ABORT;
    }
    const Event event = m_Events.front();
    m_Events.pop_front();
    UpdateSignal();
    *plEventCode = event.lCode;
    *plParam1 = event.lParam1;
    *plParam2 = event.lParam2;
    return S_OK;
}

HRESULT CGraphEventQueue::WaitForCompletion(LONG msTimeout, LONG* plEvCode) {
    if (plEvCode == nullptr) return E_POINTER;
    *plEvCode = 0;
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!WaitFor(m_Changed, lock, msTimeout, [this] { return !m_bRunning || m_bEnded; })) {
        return E_ABORT;
    }
    if (!m_bRunning) return VFW_E_WRONG_STATE;
    // The events before the one that ended the run are dropped; that one stays queued so
    // that GetEvent still yields its parameters (the failure code of EC_ERRORABORT).
    while (!m_Events.empty() && !EndsRun(m_Events.front().lCode)) m_Events.pop_front();
    UpdateSignal();
    *plEvCode = m_lEndCode;
    return S_OK;
}

HRESULT CGraphEventQueue::CancelDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bDefaultCompletion = false;
    return S_OK;
}

HRESULT CGraphEventQueue::RestoreDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bDefaultCompletion = true;
    return S_OK;
}
