/*
 * Runs a parser ahead of its reader over a small ring of blocks. After Start, Run fills the blocks
 * in ring order on its own thread, and Next hands them out in the same order, giving each back on
 * the following call. m_cReady, changed under the mutex, passes a block from one side to the
 * other; it still counts the block the reader holds, so that one is not refilled. When no thread
 * could be started, Next does the filling itself.
 */
#include "apps/tarnmux/mux/parsed_read_ahead.h"

#include <new>
#include <system_error>

#include "muxing/graph/mux_input.h"

namespace tarn::tarnmux {

namespace {

// A block is handed on once less than an audio frame's worth of room is left: pieces that do
// not fit are split by the parser, and fewer splits keep its work as the sources'.
constexpr size_t kLeastRoom = 16 * 1024;

}  // namespace

CParsedReadAhead::~CParsedReadAhead() {
    {
        // Set under the lock, so that Run cannot miss the wake-up between testing the flag and
        // going to sleep. A fill under way is finished before the join returns.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

HRESULT CParsedReadAhead::Start() {
    // The blocks must exist before the thread does, as Run starts filling at once.
    for (Block& block : m_Blocks) {
        block.pData.reset(new (std::nothrow) BYTE[kBlockBytes]);
        if (block.pData == nullptr) return E_OUTOFMEMORY;
    }
    try {
        m_Thread = std::thread(&CParsedReadAhead::Run, this);
        m_bThreaded = true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return S_OK;
}

void CParsedReadAhead::Fill(Block* pBlock) {
    pBlock->cbData = 0;
    pBlock->hrAfter = S_OK;
    // Another piece is read while at most 114,688 of the block's 131,072 bytes are used.
    while (pBlock->hrAfter == S_OK && kBlockBytes - pBlock->cbData >= kLeastRoom) {
        ElementarySample piece;
        pBlock->hrAfter =
            m_pInput->ReadSample(pBlock->pData.get() + pBlock->cbData, kBlockBytes - pBlock->cbData,
                                 &piece, &pBlock->reason);
        // The end or a failure adds no bytes but keeps those before it, so a last block can hold
        // both data and its outcome.
        if (pBlock->hrAfter == S_OK) pBlock->cbData += piece.cbData;
    }
}

void CParsedReadAhead::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Changed.wait(lock, [&] { return m_bStop || m_cReady < kBlocks; });
            if (m_bStop) return;
        }
        Block& block = m_Blocks[m_iFill];
        // Filled without the lock: the block is this thread's alone until it is counted as ready.
        Fill(&block);
        m_iFill = (m_iFill + 1) % kBlocks;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_cReady;
        }
        m_Changed.notify_all();
        if (block.hrAfter != S_OK) return;
    }
}

HRESULT CParsedReadAhead::Next(const BYTE** ppData, size_t* pcb, std::string* pReason) {
    for (;;) {
        if (m_iHeld >= 0) {
            const Block& held = m_Blocks[m_iHeld];
            // The outcome is saved before the block is given back, because the thread may refill
            // it from then on.
            if (held.hrAfter != S_OK) {
                m_hrEnd = held.hrAfter;
                m_EndReason = held.reason;
            }
            m_iHeld = -1;
            if (m_bThreaded) {
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    --m_cReady;
                }
                m_Changed.notify_all();
            }
        }
        // The outcome stays, so each later call returns it again.
        if (m_hrEnd != S_OK) {
            *pReason = m_EndReason;
            return m_hrEnd;
        }
        if (m_bThreaded) {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Changed.wait(lock, [&] { return m_cReady > 0; });
        } else {
            Fill(&m_Blocks[m_iTake]);
        }
        m_iHeld = m_iTake;
        m_iTake = (m_iTake + 1) % kBlocks;
        // An empty block carries only the end or a failure; the next turn of the loop picks that
        // up and returns it.
        if (m_Blocks[m_iHeld].cbData > 0) {
            *ppData = m_Blocks[m_iHeld].pData.get();
            *pcb = m_Blocks[m_iHeld].cbData;
            return S_OK;
        }
    }
}

}  // namespace tarn::tarnmux
