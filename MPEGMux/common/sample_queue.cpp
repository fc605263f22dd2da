/*
 * Cuts the samples of one stream into blocks, stores their bytes in memory or in the temporary
 * file, and links them oldest first until PopOldest hands them out. Flushes, segments and end of
 * stream change the same list and flags under m_csQueue. The container's write lock, where needed,
 * is taken before the list lock or the queue lock. PublishEnds copies the state of the list's two
 * ends to atomics, so that ReadEnds can look at the queue without locking it.
 */
#include "MPEGMux/common/sample_queue.h"

#include <algorithm>
#include <new>
#include <optional>

#include "MPEGMux/common/sample_queue_container.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "MPEGMux/common/time_arithmetic.h"
#include "platform/win32/copy_memory.h"
#include "platform/win32/qxav_codes.h"
#include "storage/disk_or_memory_allocator.h"
#include "trace/trace_message.h"
#include "trace/value_text.h"

namespace {

// Copies the bytes at the block's fill position, in memory or in the temporary file.
HRESULT FillBlock(CSampleQueueNode* pNode, const BYTE* pData, DWORD cb) {
    STORAGEITEM& storage = pNode->m_BlockStorage;
    if (storage.pMemory != nullptr) {
        CopyMemory(storage.pMemory + pNode->m_cbFilled, pData, cb);
        return S_OK;
    }
    if (storage.pDisk != nullptr) {
        // The write position is the item's offset plus the bytes already in the block: offset 8192
        // with 100 bytes filled writes at 8292.
        return storage.pDisk->WriteAt(storage.llOffset + static_cast<LONGLONG>(pNode->m_cbFilled),
                                      pData, cb);
    }
    return E_POINTER;
}

}  // namespace

CSampleQueue::CSampleQueue(CDiskOrMemoryAllocator* pAllocator, int nStream)
    : m_nStream(nStream), m_pAllocator(pAllocator) {}

CSampleQueue::~CSampleQueue() {
    // Leaves the container first, so that nothing walking its list can reach this queue while its
    // blocks are being deleted.
    DetachFromContainer();
    DeleteAllNodes();
    DeleteOpenNode();
}

HRESULT CSampleQueue::QueueMediaSample(IMediaSample* pSample, DWORD dwExtraFlags, DWORD cbSyncBlock,
                                       DWORD cbOtherBlock, REFERENCE_TIME rtDecodeOffset) {
    if (pSample == nullptr) return E_POINTER;
    // Held through the nested QueueSample call, so the lock must be recursive. No other thread can
    // move m_rtCurrent in between.
    CAutoLock lock(&m_csQueue);
    const LONG cbData = pSample->GetActualDataLength();
    BYTE* pData = nullptr;
    const HRESULT hrPointer = pSample->GetPointer(&pData);
    DWORD dwFlags = dwExtraFlags;
    if (pSample->IsSyncPoint() == S_OK) dwFlags |= SAMPLE_QUEUE_SYNC_POINT;
    if (pSample->IsDiscontinuity() == S_OK) dwFlags |= SAMPLE_QUEUE_DISCONTINUITY;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    if (SUCCEEDED(pSample->GetTime(&rtStart, &rtStop))) {
        dwFlags |= SAMPLE_QUEUE_TIME_VALID;
    } else {
        rtStart = m_rtCurrent;
        rtStop = m_rtCurrent;
    }
    // A sample without its bytes cannot be copied; its length alone says nothing.
    if (cbData > 0 && (FAILED(hrPointer) || pData == nullptr)) {
        return FAILED(hrPointer) ? hrPointer : E_POINTER;
    }
    return QueueSample(pData, cbData, rtStart, rtStop, dwFlags, cbSyncBlock, cbOtherBlock,
                       rtDecodeOffset);
}

// The first block carries the sample's whole duration, and the following ones start at its end
// with duration 0. With start 1000, stop 1400, 10000 bytes and a capacity of 4096 throughout, the
// blocks hold 4096, 4096 and 1808 bytes, their starts are 1000, 1400 and 1400, and m_rtCurrent
// ends at 1400.
HRESULT CSampleQueue::QueueSample(const BYTE* pData, LONG cbData, REFERENCE_TIME rtStart,
                                  REFERENCE_TIME rtStop, DWORD dwFlags, DWORD cbSyncBlock,
                                  DWORD cbOtherBlock, REFERENCE_TIME rtDecodeOffset) {
    CAutoLock lock(&m_csQueue);
    if (m_bFlushing.load()) {
        TraceMessage("\nCSampleQueue::QueueSample: Discard sample %s because I am flushing",
                     (dwFlags & SAMPLE_QUEUE_TIME_VALID) ? ReferenceTimeText(rtStart) : "NO TIME");
        return S_FALSE;
    }
    // An untimed sample starts where the data queued before it ended, and its duration is 0.
    if (!(dwFlags & SAMPLE_QUEUE_TIME_VALID)) {
        rtStart = m_rtCurrent;
        rtStop = m_rtCurrent;
    }
    REFERENCE_TIME rtDuration = SaturatingSubtract(rtStop, rtStart);
    if (cbData < 0) return E_INVALIDARG;
    if (cbData == 0) return S_OK;
    // The exchange runs only for a timed sample, and empty samples have already returned, so
    // neither uses up the pending restart mark.
    if ((dwFlags & SAMPLE_QUEUE_TIME_VALID) && m_bRestartPending.exchange(false)) {
        dwFlags |= SAMPLE_QUEUE_RESTART;
    }

    HRESULT hrResult = S_OK;
    DWORD cbLeft = static_cast<DWORD>(cbData);
    while (cbLeft > 0) {
        // Chosen anew for each block, because the flags change at the end of every pass.
        const DWORD cbCapacity = (dwFlags & SAMPLE_QUEUE_SYNC_POINT) ? cbSyncBlock : cbOtherBlock;
        // A block with no room would never take a byte.
        if (cbCapacity == 0) return E_INVALIDARG;
        m_pOpenNode = new (std::nothrow)
            CSampleQueueNode(m_nStream, rtStart, rtDuration, dwFlags, cbCapacity);
        if (m_pOpenNode == nullptr) return E_OUTOFMEMORY;
        m_pOpenNode->m_rtDecodeOffset = rtDecodeOffset;
        // The offset belongs to the sample's first block only; later blocks get 0.
        rtDecodeOffset = 0;
        HRESULT hr = m_pAllocator->AllocBuffer(&m_pOpenNode->m_BlockStorage, cbCapacity);
        if (FAILED(hr)) {
            // A failure drops only the open block. Blocks linked in earlier passes stay queued.
            DeleteOpenNode();
            return hr;
        }
        // Remembered here because a plain S_OK for a later block would otherwise hide the switch
        // from the caller.
        if (hr == QXAV_S_LOW_MEMORY_MODE) hrResult = hr;

        const DWORD cb = std::min(cbCapacity - m_pOpenNode->m_cbFilled, cbLeft);
        hr = FillBlock(m_pOpenNode, pData, cb);
        if (FAILED(hr)) {
            DeleteOpenNode();
            return hr;
        }
        m_pOpenNode->m_cbFilled += cb;

        dwFlags &= ~SAMPLE_QUEUE_FIRST_BLOCK_FLAGS;
        rtStart = SaturatingAdd(rtStart, rtDuration);
        rtDuration = 0;
        m_rtCurrent = rtStart;
        pData += cb;
        cbLeft -= cb;

        m_pOpenNode->AppendTo(this);
        m_pOpenNode = nullptr;
    }
    return hrResult;
}

void CSampleQueue::BeginFlush() {
    m_bFlushing.store(true);
    m_bRestartPending.store(true);
    // A block being written is not destroyed under the writer.
    std::optional<CAutoLock> writeLock;
    // The write lock comes before the queue lock, the same order as when the pin destroys the
    // queue under the write lock; the reverse could deadlock. An unlisted queue takes only its own
    // lock.
    if (CSampleQueueContainer* pContainer = m_pContainer.load()) {
        writeLock.emplace(&pContainer->m_csWrite);
    }
    CAutoLock lock(&m_csQueue);
    TraceMessage("\nCSampleQueue::BeginFlush: StartTime=%s", ReferenceTimeText(GetOldestStart()));
    DeleteAllNodes();
    DeleteOpenNode();
}

// Only the flushing flag is cleared. The restart mark waits for the next timed sample, and a
// stream that had ended stays ended until StartSegment or Reset.
void CSampleQueue::EndFlush() {
    TraceMessage("\nCSampleQueue::EndFlush");
    m_bFlushing.store(false);
}

bool CSampleQueue::MarkEndOfStream() {
    CAutoLock lock(&m_csQueue);
    if (m_bEndOfStream) return false;
    m_bEndOfStream = true;
    // Published at once, because an empty queue stops counting as blocking in a scan only when the
    // published flag is set.
    PublishEnds();
    return true;
}

void CSampleQueue::StartSegment() {
    // Adds the bit and keeps the other kind bits; the input pin clears it at the first key frame.
    // Blocks already queued stay.
    m_dwKind.fetch_or(SAMPLE_QUEUE_KIND_WAIT_KEY_FRAME);
    m_bRestartPending.store(true);
    CAutoLock lock(&m_csQueue);
    m_bEndOfStream = false;
    PublishEnds();
}

void CSampleQueue::Reset() {
    CAutoLock lock(&m_csQueue);
    m_bEndOfStream = false;
    PublishEnds();
    DeleteAllNodes();
    DeleteOpenNode();
    m_rtCurrent = 0;
}

void CSampleQueue::Clear() {
    CAutoLock lock(&m_csQueue);
    DeleteAllNodes();
    DeleteOpenNode();
}

void CSampleQueue::CloseOpenNode() {
    CAutoLock lock(&m_csQueue);
    if (m_pOpenNode == nullptr) return;
    m_pOpenNode->AppendTo(this);
    m_pOpenNode = nullptr;
}

// An empty list gives 0, which is also a possible start time, so tell the two apart by the node
// count.
REFERENCE_TIME CSampleQueue::GetOldestStart() {
    CAutoLock lock(&m_csQueue);
    return m_pOldest != nullptr ? m_pOldest->m_rtStart : 0;
}

REFERENCE_TIME CSampleQueue::GetNewestEnd() {
    CAutoLock lock(&m_csQueue);
    return m_pNewest != nullptr ? SaturatingAdd(m_pNewest->m_rtStart, m_pNewest->m_rtDuration) : 0;
}

CSampleQueueNode* CSampleQueue::PopOldest() {
    CAutoLock lock(&m_csQueue);
    CSampleQueueNode* pNode = m_pOldest;
    if (pNode != nullptr) pNode->Unlink();
    return pNode;
}

CSampleQueueNode* CSampleQueue::PeekOldest() {
    CAutoLock lock(&m_csQueue);
    return m_pOldest;
}

int CSampleQueue::GetNodeCount() {
    CAutoLock lock(&m_csQueue);
    return m_nNodes;
}

void CSampleQueue::DeleteAllNodes() {
    // Ends only because deleting a node also takes it off the list and moves m_pOldest on.
    CAutoLock lock(&m_csQueue);
    while (m_pOldest != nullptr) delete m_pOldest;
}

void CSampleQueue::DeleteOpenNode() {
    CAutoLock lock(&m_csQueue);
    delete m_pOpenNode;
    m_pOpenNode = nullptr;
}

void CSampleQueue::AttachToContainer(CSampleQueueContainer* pContainer) {
    // A queue is in at most one container, so an earlier membership ends first.
    DetachFromContainer();
    if (pContainer == nullptr) return;
    CAutoLock lock(&pContainer->m_csList);
    // The step that can fail comes before any link is changed, so a failure leaves nothing to
    // undo.
    if (!pContainer->AddToScanOrder(this)) return;
    m_pContainer.store(pContainer);
    m_pPrevQueue = pContainer->m_pLastQueue;
    m_pNextQueue = nullptr;
    if (pContainer->m_pLastQueue != nullptr) {
        pContainer->m_pLastQueue->m_pNextQueue = this;
    } else {
        pContainer->m_pFirstQueue = this;
    }
    pContainer->m_pLastQueue = this;
    ++pContainer->m_nQueues;
}

// Does nothing for an unlisted queue, so the destructor may call it again after an explicit
// detach.
void CSampleQueue::DetachFromContainer() {
    CSampleQueueContainer* pContainer = m_pContainer.load();
    if (pContainer == nullptr) return;
    CAutoLock writeLock(&pContainer->m_csWrite);
    CAutoLock listLock(&pContainer->m_csList);
    // The container's remembered blocker would otherwise point to a queue that may be about to be
    // destroyed.
    if (pContainer->m_pLikelyBlocker == this) pContainer->m_pLikelyBlocker = nullptr;
    pContainer->RemoveFromScanOrder(this);
    --pContainer->m_nQueues;
    if (m_pPrevQueue != nullptr) {
        m_pPrevQueue->m_pNextQueue = m_pNextQueue;
    } else {
        pContainer->m_pFirstQueue = m_pNextQueue;
    }
    if (m_pNextQueue != nullptr) {
        m_pNextQueue->m_pPrevQueue = m_pPrevQueue;
    } else {
        pContainer->m_pLastQueue = m_pPrevQueue;
    }
    m_pPrevQueue = nullptr;
    m_pNextQueue = nullptr;
    m_pContainer.store(nullptr);
}

// The version is odd while the values change: from 4 it goes to 5, then to 6. A reader that finds
// 5 tries again, and one that began at 4 discards its values if it then reads 5 or 6. Two writers
// at once would break this, hence the caller's m_csQueue. Wrapping past the unsigned maximum keeps
// odd and even alternating.
void CSampleQueue::PublishEnds() {
    // Each value is stored with release, so a reader that sees it also sees the odd version
    // stored before it; no fence, which the thread sanitizer cannot follow.
    const unsigned nVersion = m_nEndsVersion.load(std::memory_order_relaxed);
    m_nEndsVersion.store(nVersion + 1, std::memory_order_relaxed);
    m_nEndsNodes.store(m_nNodes, std::memory_order_release);
    m_bEndsEndOfStream.store(m_bEndOfStream, std::memory_order_release);
    m_rtEndsOldestStart.store(m_pOldest != nullptr ? m_pOldest->m_rtStart : 0,
                              std::memory_order_release);
    m_rtEndsNewestEnd.store(
        m_pNewest != nullptr ? SaturatingAdd(m_pNewest->m_rtStart, m_pNewest->m_rtDuration) : 0,
        std::memory_order_release);
    // Release order makes the four values visible to a reader that acquires this even version.
    m_nEndsVersion.store(nVersion + 2, std::memory_order_release);
}
