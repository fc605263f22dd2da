/*
 * A ring of sample pointers links the caller of Push with one writing thread, both working under
 * m_Mutex. The thread waits on m_cvWork for samples, while Push and Drain wait on m_cvRoom for
 * space or for an empty queue. Start must succeed before Push is accepted, and after Stop the
 * queue can be started again.
 */
#include "muxing/filters/sample_write_queue.h"

#include <new>
#include <system_error>

#include "platform/win32/error_codes.h"

namespace tarn::tarnmux {

HRESULT CSampleWriteQueue::Start() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bRunning) return E_UNEXPECTED;
    m_hrResult = S_OK;
    m_bStopping = false;
    try {
        m_Thread = std::thread(&CSampleWriteQueue::Run, this);
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_bRunning = true;
    return S_OK;
}

HRESULT CSampleWriteQueue::Push(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_cvRoom.wait(lock, [&] { return m_cWaiting < kDepth || !m_bRunning || m_bStopping; });
    if (!m_bRunning || m_bStopping) return VFW_E_WRONG_STATE;
    if (FAILED(m_hrResult)) return m_hrResult;
    pSample->AddRef();
    // With the head at 14 and 3 waiting, the new sample goes to slot 17 % 16 = 1.
    m_rgpWaiting[(m_iHead + m_cWaiting) % kDepth] = pSample;
    ++m_cWaiting;
    m_cvWork.notify_one();
    return S_OK;
}

HRESULT CSampleWriteQueue::Drain() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // A sample being written has already left m_cWaiting, so without m_bWriting this would return
    // before the last write ends.
    m_cvRoom.wait(lock,
                  [&] { return (m_cWaiting == 0 && !m_bWriting) || !m_bRunning || m_bStopping; });
    if (!m_bRunning || m_bStopping) return VFW_E_WRONG_STATE;
    return m_hrResult;
}

void CSampleWriteQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bRunning) return;
        m_bStopping = true;
        m_cvWork.notify_all();
        m_cvRoom.notify_all();
    }
    // Joined without the lock, which Run must take again before it can see m_bStopping and return.
    m_Thread.join();
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseWaiting();
    m_bRunning = false;
    m_bStopping = false;
}

void CSampleWriteQueue::ReleaseWaiting() {
    while (m_cWaiting > 0) {
        m_rgpWaiting[m_iHead]->Release();
        m_rgpWaiting[m_iHead] = nullptr;
        m_iHead = (m_iHead + 1) % kDepth;
        --m_cWaiting;
    }
}

void CSampleWriteQueue::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_cvWork.wait(lock, [&] { return m_cWaiting > 0 || m_bStopping; });
        // Tested before a sample is taken, so those still waiting stay in the ring for Stop to
        // release.
        if (m_bStopping) return;
        IMediaSample* pSample = m_rgpWaiting[m_iHead];
        m_rgpWaiting[m_iHead] = nullptr;
        m_iHead = (m_iHead + 1) % kDepth;
        --m_cWaiting;
        m_bWriting = true;
        const bool bWrite = SUCCEEDED(m_hrResult);
        // The write runs unlocked, so Push can fill the ring meanwhile.
        lock.unlock();
        const HRESULT hr = bWrite ? m_pTarget->WriteQueuedSample(pSample) : S_OK;
        pSample->Release();
        lock.lock();
        if (FAILED(hr) && SUCCEEDED(m_hrResult)) m_hrResult = hr;
        m_bWriting = false;
        // Push and Drain share this condition, so waking only one could pick a waiter whose
        // condition still fails.
        m_cvRoom.notify_all();
    }
}

}  // namespace tarn::tarnmux
