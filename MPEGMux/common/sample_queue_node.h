// CSampleQueueNode: one block of a stream's sample bytes in storage, the unit that the writer
// turns into one packet. Blocks are linked into their queue's list, oldest first.
#pragma once

#include "platform/win32/types.h"
#include "storage/storage_item.h"

class CSampleQueue;

// Block flags.
constexpr DWORD SAMPLE_QUEUE_SYNC_POINT = 0x01;
constexpr DWORD SAMPLE_QUEUE_DISCONTINUITY = 0x02;
constexpr DWORD SAMPLE_QUEUE_TIME_VALID = 0x04;
// The first timed block of its stream after a flush or a new segment: its times may go back.
constexpr DWORD SAMPLE_QUEUE_RESTART = 0x08;
// Cleared on every block after the first one cut from a sample.
constexpr DWORD SAMPLE_QUEUE_FIRST_BLOCK_FLAGS = 0x01 | 0x02 | 0x04 | 0x08 | 0x10;

class CSampleQueueNode {
public:
    // The block is open: in no list, with no storage until the queue reserves it.
    CSampleQueueNode(int nStream, REFERENCE_TIME rtStart, REFERENCE_TIME rtDuration, DWORD dwFlags,
                     DWORD cbCapacity);
    // Takes the block out of its queue, then releases its storage.
    virtual ~CSampleQueueNode();
    CSampleQueueNode(const CSampleQueueNode&) = delete;
    CSampleQueueNode& operator=(const CSampleQueueNode&) = delete;

    // Under the owning queue's lock, takes the block out of the list; nothing without a queue.
    void Unlink();
    // Unlink, then puts the block at the newest end of pQueue's list (when not null).
    void AppendTo(CSampleQueue* pQueue);

    int m_nStream;
    CSampleQueueNode* m_pOlder = nullptr;
    CSampleQueueNode* m_pNewer = nullptr;
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtDuration;
    DWORD m_dwFlags;
    // Null while the block is being filled and after it was taken out.
    CSampleQueue* m_pQueue = nullptr;
    STORAGEITEM m_BlockStorage{};
    DWORD m_cbFilled = 0;
    DWORD m_cbCapacity;
    // The first block of a sample: its decoding time less its start (0: decoded when shown).
    REFERENCE_TIME m_rtDecodeOffset = 0;
    // Bytes already written by a writer that cuts the block into several packets; they go with
    // the block, so that a flush that destroys it leaves nothing behind.
    DWORD m_cbWritten = 0;
};
