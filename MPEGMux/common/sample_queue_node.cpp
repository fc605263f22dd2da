/*
 * Moves blocks into and out of a queue's doubly linked list, keeping links, count and published
 * ends in step under the queue's lock.
 */
#include "MPEGMux/common/sample_queue_node.h"

#include "MPEGMux/common/sample_queue.h"

CSampleQueueNode::CSampleQueueNode(int nStream, REFERENCE_TIME rtStart, REFERENCE_TIME rtDuration,
                                   DWORD dwFlags, DWORD cbCapacity)
    : m_nStream(nStream),
      m_rtStart(rtStart),
      m_rtDuration(rtDuration),
      m_dwFlags(dwFlags),
      m_cbCapacity(cbCapacity) {}

CSampleQueueNode::~CSampleQueueNode() {
    // Leaves the list first, so a walk under the queue lock never meets a block whose storage is
    // gone.
    Unlink();
    FreeStorage(&m_BlockStorage);
}

void CSampleQueueNode::Unlink() {
    CSampleQueue* pQueue = m_pQueue;
    if (pQueue == nullptr) return;
    CAutoLock lock(&pQueue->m_csQueue);
    // With no neighbour on a side, the queue's end pointer moves instead; removing the sole block
    // nulls both ends.
    if (m_pOlder != nullptr) {
        m_pOlder->m_pNewer = m_pNewer;
    } else {
        pQueue->m_pOldest = m_pNewer;
    }
    if (m_pNewer != nullptr) {
        m_pNewer->m_pOlder = m_pOlder;
    } else {
        pQueue->m_pNewest = m_pOlder;
    }
    --pQueue->m_nNodes;
    pQueue->PublishEnds();
    m_pOlder = nullptr;
    m_pNewer = nullptr;
    // Makes a repeated Unlink, such as the destructor's, return early.
    m_pQueue = nullptr;
}

void CSampleQueueNode::AppendTo(CSampleQueue* pQueue) {
    // Releases the former queue's lock before pQueue's is taken.
    Unlink();
    if (pQueue == nullptr) return;
    CAutoLock lock(&pQueue->m_csQueue);
    m_pQueue = pQueue;
    m_pOlder = pQueue->m_pNewest;
    if (pQueue->m_pNewest != nullptr) {
        pQueue->m_pNewest->m_pNewer = this;
    } else {
        pQueue->m_pOldest = this;
    }
    pQueue->m_pNewest = this;
    ++pQueue->m_nNodes;
    pQueue->PublishEnds();
}
