#include "MPEGMux/common/sample_queue_container.h"

#include <algorithm>
#include <new>

#include "MPEGMux/common/sample_queue.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "trace/trace_message.h"
#include "trace/value_text.h"

CSampleQueueContainer::~CSampleQueueContainer() {
    CAutoLock writeLock(&m_csWrite);
    CAutoLock listLock(&m_csList);
    // Each queue leaves the list in its destructor.
    while (m_pFirstQueue != nullptr) delete m_pFirstQueue;
}

HRESULT CSampleQueueContainer::WriteNode(CSampleQueueNode*) { return S_OK; }

HRESULT CSampleQueueContainer::OnAllStreamsEnded() { return S_OK; }

CSampleQueue* CSampleQueueContainer::CreateQueue(CDiskOrMemoryAllocator* pAllocator, int nStream) {
    CAutoLock lock(&m_csList);
    CSampleQueue* pQueue = new (std::nothrow) CSampleQueue(pAllocator, nStream);
    if (pQueue == nullptr) return nullptr;
    pQueue->AttachToContainer(this);
    // Left unlisted when the scan order had no room for it.
    if (pQueue->GetContainer() != this) {
        delete pQueue;
        return nullptr;
    }
    return pQueue;
}

bool CSampleQueueContainer::AddToScanOrder(CSampleQueue* pQueue) {
    if (m_nQueues == m_nScanCapacity) {
        // The filter's 16 inputs fit in the first array.
        const int nCapacity = m_nScanCapacity == 0 ? 16 : m_nScanCapacity * 2;
        std::unique_ptr<CSampleQueue*[]> ppGrown(new (std::nothrow) CSampleQueue*[nCapacity]);
        if (ppGrown == nullptr) return false;
        std::copy_n(m_ppScanOrder.get(), m_nQueues, ppGrown.get());
        m_ppScanOrder = std::move(ppGrown);
        m_nScanCapacity = nCapacity;
    }
    m_ppScanOrder[m_nQueues] = pQueue;
    return true;
}

void CSampleQueueContainer::RemoveFromScanOrder(CSampleQueue* pQueue) {
    CSampleQueue** ppBegin = m_ppScanOrder.get();
    std::remove(ppBegin, ppBegin + m_nQueues, pQueue);
}

HRESULT CSampleQueueContainer::WriteReadyNodes(bool bDrain) {
    CAutoLock lock(&m_csWrite);
    for (CSampleQueueNode* pNode = ChooseNextNode(bDrain); pNode != nullptr;
         pNode = ChooseNextNode(bDrain)) {
        const HRESULT hr = WriteNode(pNode);
        delete pNode;
        if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    }
    return S_OK;
}

CSampleQueueNode* CSampleQueueContainer::ChooseNextNode(bool bDrain) {
    CAutoLock lock(&m_csList);
    if (bDrain) {
        for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr;
             pQueue = pQueue->m_pNextQueue) {
            pQueue->CloseOpenNode();
        }
    }
    for (;;) {
        CSampleQueue* pQueue = nullptr;
        REFERENCE_TIME rtStart = 0;
        const ScanResult result = ScanQueueEnds(bDrain, &pQueue, &rtStart);
        if (result != ScanResult::Chosen) return nullptr;
        // Appending leaves a queue's oldest block in place, and removing one takes the write
        // lock or the list lock; a block removed by a caller that holds neither makes the scan
        // start again, with no queue lock held.
        CAutoLock queueLock(&pQueue->m_csQueue);
        CSampleQueueNode* pNode = pQueue->m_pOldest;
        if (pNode != nullptr && pNode->m_rtStart == rtStart) return pNode;
    }
}

CSampleQueueContainer::ScanResult CSampleQueueContainer::ScanQueueEnds(bool bDrain,
                                                                       CSampleQueue** ppCandidate,
                                                                       REFERENCE_TIME* prtStart) {
    // Without drain one live empty queue holds everything back, whatever the others hold.
    if (!bDrain && m_pLikelyBlocker != nullptr && m_pLikelyBlocker->ReadEnds().IsBlocking()) {
        return ScanResult::None;
    }
    CSampleQueue* pCandidate = nullptr;
    REFERENCE_TIME rtMinStart = 0;
    REFERENCE_TIME rtMaxEnd = 0;
    for (int i = 0; i < m_nQueues; ++i) {
        CSampleQueue* pQueue = m_ppScanOrder[i];
        // Each queue as it stood at one instant, as under its lock, without taking the lock.
        const CSampleQueue::Ends ends = pQueue->ReadEnds();
        if (!bDrain && ends.IsBlocking()) {
            m_pLikelyBlocker = pQueue;
            return ScanResult::None;
        }
        if (ends.nNodes > 0) {
            if (pCandidate == nullptr) {
                pCandidate = pQueue;
                rtMinStart = ends.rtOldestStart;
                rtMaxEnd = ends.rtNewestEnd;
            } else {
                if (ends.rtOldestStart < rtMinStart) {
                    pCandidate = pQueue;
                    rtMinStart = ends.rtOldestStart;
                }
                if (ends.rtNewestEnd > rtMaxEnd) rtMaxEnd = ends.rtNewestEnd;
            }
        }
    }
    if (pCandidate == nullptr) return ScanResult::None;
    // Compared, not subtracted: times at the ends of the range must not overflow.
    if (!bDrain && rtMaxEnd < rtMinStart) return ScanResult::None;
    // Its last block going out would leave it empty.
    m_pLikelyBlocker = pCandidate;
    *ppCandidate = pCandidate;
    *prtStart = rtMinStart;
    return ScanResult::Chosen;
}

void CSampleQueueContainer::FlushPreviousSamples(REFERENCE_TIME rtTime) {
    CAutoLock writeLock(&m_csWrite);
    CAutoLock listLock(&m_csList);
    for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr; pQueue = pQueue->m_pNextQueue) {
        CAutoLock queueLock(&pQueue->m_csQueue);
        while (pQueue->m_pOldest != nullptr && pQueue->m_pOldest->m_rtStart < rtTime) {
            CSampleQueueNode* pNode = pQueue->m_pOldest;
            pNode->Unlink();
            TraceMessage("\nCSampleQueueContainer::FlushPreviousSamples(%s): Discard sample %s",
                         ReferenceTimeText(rtTime), ReferenceTimeText(pNode->m_rtStart));
            delete pNode;
        }
    }
}

HRESULT CSampleQueueContainer::CheckAllStreamsEnded() {
    {
        CAutoLock lock(&m_csList);
        for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr;
             pQueue = pQueue->m_pNextQueue) {
            CAutoLock queueLock(&pQueue->m_csQueue);
            if (!pQueue->m_bEndOfStream) return S_OK;
        }
    }
    // Drained by the format filter, which takes the write lock again.
    return OnAllStreamsEnded();
}

void CSampleQueueContainer::ResetAllQueues() {
    CAutoLock lock(&m_csList);
    for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr; pQueue = pQueue->m_pNextQueue) {
        pQueue->Reset();
    }
}

void CSampleQueueContainer::ClearAllQueues() {
    CAutoLock lock(&m_csList);
    for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr; pQueue = pQueue->m_pNextQueue) {
        pQueue->Clear();
    }
}

void CSampleQueueContainer::CloseOpenNodes() {
    CAutoLock lock(&m_csList);
    for (CSampleQueue* pQueue = m_pFirstQueue; pQueue != nullptr; pQueue = pQueue->m_pNextQueue) {
        pQueue->CloseOpenNode();
    }
}

int CSampleQueueContainer::GetQueueCount() {
    CAutoLock lock(&m_csList);
    return m_nQueues;
}

CSampleQueue* CSampleQueueContainer::GetQueue(int i) {
    CAutoLock lock(&m_csList);
    CSampleQueue* pQueue = m_pFirstQueue;
    for (; pQueue != nullptr && i > 0; --i) pQueue = pQueue->m_pNextQueue;
    return i == 0 ? pQueue : nullptr;
}
