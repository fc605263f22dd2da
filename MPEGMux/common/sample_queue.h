// CSampleQueue: the blocks of one input stream, oldest first, and the stream's attributes that
// the format filter sets and reads.
#pragma once

#include <atomic>

#include "platform/dshow/sample_interfaces.h"
#include "platform/dshow/strmbase/media_type_object.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/types.h"

class CDiskOrMemoryAllocator;
class CSampleQueueContainer;
class CSampleQueueNode;

// Kind mask bit: the stream waits for a key frame after a new segment.
constexpr DWORD SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME = 0x00080000;
// Kind mask of a stream at the start of a run: waiting for nothing.
constexpr DWORD SAMPLE_QUEUE_KIND_NONE = 0;

class CSampleQueue {
public:
    // Not listed yet: the container attaches it (CSampleQueueContainer::CreateQueue).
    CSampleQueue(CDiskOrMemoryAllocator* pAllocator, int nStream);
    virtual ~CSampleQueue();
    CSampleQueue(const CSampleQueue&) = delete;
    CSampleQueue& operator=(const CSampleQueue&) = delete;

    // The accessors take no lock; their members are atomic.
    virtual void SetKind(DWORD dwKind) { m_dwKind.store(dwKind); }
    virtual DWORD GetKind() { return m_dwKind.load(); }
    virtual void SetStreamId(int nStreamId) { m_nStreamId.store(nStreamId); }
    virtual int GetStreamId() { return m_nStreamId.load(); }
    virtual void SetBufferSize(int cbBufferSize) { m_cbBufferSize.store(cbBufferSize); }
    virtual int GetBufferSize() { return m_cbBufferSize.load(); }

    // Queues one sample: its bytes, times and flags plus dwExtraFlags. rtDecodeOffset: its
    // decoding time less its start, kept with its first block.
    HRESULT QueueMediaSample(IMediaSample* pSample, DWORD dwExtraFlags, DWORD cbSyncBlock,
                             DWORD cbOtherBlock, REFERENCE_TIME rtDecodeOffset = 0);
    // Cuts cbData bytes into blocks of cbSyncBlock bytes (when the sync flag is set) or
    // cbOtherBlock bytes and queues them. S_FALSE while flushing (nothing queued);
    // QXAV_S_LOW_MEMORY_MODE when a block's reservation switched the storage to the file.
    HRESULT QueueSample(const BYTE* pData, LONG cbData, REFERENCE_TIME rtStart,
                        REFERENCE_TIME rtStop, DWORD dwFlags, DWORD cbSyncBlock,
                        DWORD cbOtherBlock, REFERENCE_TIME rtDecodeOffset = 0);

    void BeginFlush();
    void EndFlush();
    bool IsFlushing() const { return m_bFlushing.load(); }
    // True when the flag was newly set.
    bool MarkEndOfStream();
    void StartSegment();
    // A new run: not ended, no blocks, current time 0; the attributes stay.
    void Reset();
    // Stopping: no blocks; end of stream and current time stay.
    void Clear();
    void CloseOpenNode();

    // 0 when the list is empty.
    REFERENCE_TIME GetOldestStart();
    REFERENCE_TIME GetNewestEnd();
    // Takes the oldest block out of the list; the caller owns it. Null when empty.
    CSampleQueueNode* PopOldest();
    // The oldest block, still listed, or null; it stays while the caller holds the container's
    // write lock, which everything that destroys blocks takes first.
    CSampleQueueNode* PeekOldest();
    int GetNodeCount();
    void DeleteAllNodes();

    // Stays unlisted when memory is short (GetContainer tells).
    void AttachToContainer(CSampleQueueContainer* pContainer);
    void DetachFromContainer();
    CSampleQueueContainer* GetContainer() const { return m_pContainer.load(); }
    // The neighbour after this queue in the container's list; the caller holds the list lock.
    CSampleQueue* GetNextQueue() const { return m_pNextQueue; }

    // What the container's scan needs of the queue, as it stood at one instant.
    // The count and the flag lie apart: side by side, the compiler tests them with one 8-byte
    // load of two 4-byte stores, which stalls store forwarding on every queue of a scan.
    struct Ends {
        int nNodes;
        REFERENCE_TIME rtOldestStart;
        REFERENCE_TIME rtNewestEnd;
        bool bEndOfStream;
        // Empty and not ended: the stream holds every other back.
        bool IsBlocking() const { return nNodes == 0 && !bEndOfStream; }
    };
    // Reads the ends without the queue lock: a scan of 16 queues would otherwise spend most of
    // its time taking and releasing their locks. Inline, so that a scan's reads of several
    // queues overlap.
    Ends ReadEnds() const {
        for (;;) {
            const unsigned nBefore = m_nEndsVersion.load(std::memory_order_acquire);
            if ((nBefore & 1) != 0) continue;
            // Acquire loads keep the version's second reading after them.
            const Ends ends{m_nEndsNodes.load(std::memory_order_acquire),
                            m_rtEndsOldestStart.load(std::memory_order_acquire),
                            m_rtEndsNewestEnd.load(std::memory_order_acquire),
                            m_bEndsEndOfStream.load(std::memory_order_acquire)};
            if (m_nEndsVersion.load(std::memory_order_relaxed) == nBefore) return ends;
        }
    }

    // Guards the list, the open block, the counters, the times and the end-of-stream flag.
    CCritSec m_csQueue;
    // Set by MarkEndOfStream; read and written under m_csQueue.
    bool m_bEndOfStream = false;
    // The time reached by the data queued last; read and written under m_csQueue.
    REFERENCE_TIME m_rtCurrent = 0;
    // Copy of the input pin's connection type, made under m_csQueue when the queue is made.
    CMediaType m_mt;
    const int m_nStream;

private:
    friend class CSampleQueueNode;
    friend class CSampleQueueContainer;

    void DeleteOpenNode();
    // Copies the list's ends and the end-of-stream flag to the published ends; the caller
    // holds m_csQueue, which serialises the publishers.
    void PublishEnds();

    std::atomic<DWORD> m_dwKind{0};
    std::atomic<int> m_nStreamId{-1};
    std::atomic<int> m_cbBufferSize{4096};
    // Written by the container's list operations; read by BeginFlush on the flushing thread.
    std::atomic<CSampleQueueContainer*> m_pContainer{nullptr};
    // Guarded by the container's list lock.
    CSampleQueue* m_pPrevQueue = nullptr;
    CSampleQueue* m_pNextQueue = nullptr;
    CSampleQueueNode* m_pOpenNode = nullptr;
    int m_nNodes = 0;
    CSampleQueueNode* m_pOldest = nullptr;
    CSampleQueueNode* m_pNewest = nullptr;
    // Set before any lock is taken, so that a QueueSample that gets the lock afterwards discards.
    std::atomic<bool> m_bFlushing{false};
    // Set by a flush or a new segment; the next timed sample's first block is marked with
    // SAMPLE_QUEUE_RESTART.
    std::atomic<bool> m_bRestartPending{false};
    CDiskOrMemoryAllocator* const m_pAllocator;
    // The published ends, guarded as a sequence lock: odd while PublishEnds writes them. One
    // cache line, so that a scan costs one line per queue.
    alignas(64) std::atomic<unsigned> m_nEndsVersion{0};
    std::atomic<int> m_nEndsNodes{0};
    std::atomic<bool> m_bEndsEndOfStream{false};
    std::atomic<REFERENCE_TIME> m_rtEndsOldestStart{0};
    std::atomic<REFERENCE_TIME> m_rtEndsNewestEnd{0};
};
