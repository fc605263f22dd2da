// CSampleQueueContainer: the list of a multiplexer's stream queues and the choice of the block
// to write next. A block is written only when every stream that has not ended has a block
// queued; the one written is the oldest block of the stream whose oldest block starts earliest,
// ties going to the stream listed first.
#pragma once

#include <memory>

#include "platform/win32/critical_section.h"
#include "platform/win32/types.h"

class CDiskOrMemoryAllocator;
class CSampleQueue;
class CSampleQueueNode;

class CSampleQueueContainer {
public:
    CSampleQueueContainer() = default;
    // Destroys the queues still listed.
    virtual ~CSampleQueueContainer();
    CSampleQueueContainer(const CSampleQueueContainer&) = delete;
    CSampleQueueContainer& operator=(const CSampleQueueContainer&) = delete;

    // Writes one block, which is still in its queue and is destroyed when the call returns.
    // S_OK goes on, S_FALSE stops the write loop as a success, a failure stops it.
    virtual HRESULT WriteNode(CSampleQueueNode* pNode);
    virtual HRESULT OnAllStreamsEnded();

    // A new queue at the end of the list, or null when memory is short.
    CSampleQueue* CreateQueue(CDiskOrMemoryAllocator* pAllocator, int nStream);
    // Writes every block the interleaving rule releases; with bDrain, every block there is.
    HRESULT WriteReadyNodes(bool bDrain);
    // The block to write next (still in its queue), or null.
    CSampleQueueNode* ChooseNextNode(bool bDrain);
    // Discards, in every queue, the queued blocks that start before rtTime.
    void FlushPreviousSamples(REFERENCE_TIME rtTime);
    // OnAllStreamsEnded once every listed stream has ended, else S_OK.
    HRESULT CheckAllStreamsEnded();
    void ResetAllQueues();
    void ClearAllQueues();
    void CloseOpenNodes();

    int GetQueueCount();
    // The listed queue at position i in list order, or null.
    CSampleQueue* GetQueue(int i);

protected:
    friend class CSampleQueue;

    // A format filter walks the list from m_pFirstQueue through GetNextQueue under m_csList.
    int m_nQueues = 0;
    CSampleQueue* m_pFirstQueue = nullptr;
    CSampleQueue* m_pLastQueue = nullptr;
    // The list and its count.
    CCritSec m_csList;
    // Held while blocks are chosen and written, and by everything that destroys blocks or
    // queues while a write may be going on. Taken before m_csList.
    CCritSec m_csWrite;

private:
    enum class ScanResult { None, Chosen };
    // One walk of the queues' published ends under m_csList (held by the caller): the queue
    // whose oldest block the rule releases, and that block's start.
    ScanResult ScanQueueEnds(bool bDrain, CSampleQueue** ppCandidate, REFERENCE_TIME* prtStart);

    // Room for pQueue after the m_nQueues listed ones in the scan order; false when memory is
    // short. The caller holds m_csList and counts the queue in.
    bool AddToScanOrder(CSampleQueue* pQueue);
    // The caller holds m_csList and counts the queue out.
    void RemoveFromScanOrder(CSampleQueue* pQueue);

    // The listed queues in list order, m_nQueues of them, guarded by m_csList like the list:
    // the scan reads their ends from an array, so the reads overlap instead of each waiting for
    // the link that leads to it.
    std::unique_ptr<CSampleQueue*[]> m_ppScanOrder;
    int m_nScanCapacity = 0;

    // The queue most likely to hold the next choice back: the one that blocked the last scan or
    // the one whose block was chosen last. Looked at first, so that a choice that finds nothing
    // costs one queue's ends instead of a walk of all. Guarded by m_csList; a leaving queue
    // clears it.
    CSampleQueue* m_pLikelyBlocker = nullptr;
};
