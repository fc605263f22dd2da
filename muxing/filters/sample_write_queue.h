// Write-behind for the file writer: the streaming thread hands a sample over and goes on
// preparing the next one while a thread of the queue's own writes this one. The first failure
// ends the writing: samples still queued or handed over later are released unwritten, and every
// later call reports that failure.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dshow/sample_interfaces.h"

namespace tarn::tarnmux {

// What the queue's thread calls for each sample, in the order they were handed over.
class ISampleWriteTarget {
public:
    virtual HRESULT WriteQueuedSample(IMediaSample* pSample) = 0;

protected:
    ~ISampleWriteTarget() = default;
};

class CSampleWriteQueue {
public:
    // Samples waiting at most; a hand-over waits for room beyond that.
    static constexpr int kDepth = 16;

    explicit CSampleWriteQueue(ISampleWriteTarget* pTarget) : m_pTarget(pTarget) {}
    ~CSampleWriteQueue() { Stop(); }
    CSampleWriteQueue(const CSampleWriteQueue&) = delete;
    CSampleWriteQueue& operator=(const CSampleWriteQueue&) = delete;

    // Starts the thread with a clean result; E_UNEXPECTED while it runs.
    HRESULT Start();
    // Keeps a reference to pSample until it is written. VFW_E_WRONG_STATE when not started or
    // stopping; the failure that ended the writing, if any.
    HRESULT Push(IMediaSample* pSample);
    // Waits until every sample handed over is written: S_OK, or the failure that ended the
    // writing (VFW_E_WRONG_STATE when stopped meanwhile).
    HRESULT Drain();
    // Finishes the write under way, releases the samples still waiting and ends the thread.
    void Stop();

private:
    void Run();
    void ReleaseWaiting();

    ISampleWriteTarget* const m_pTarget;
    std::mutex m_Mutex;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvRoom;
    IMediaSample* m_rgpWaiting[kDepth] = {};
    int m_iHead = 0;
    int m_cWaiting = 0;
    bool m_bWriting = false;
    bool m_bRunning = false;
    bool m_bStopping = false;
    HRESULT m_hrResult = S_OK;
    std::thread m_Thread;
};

}  // namespace tarn::tarnmux
