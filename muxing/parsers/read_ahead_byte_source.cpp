/*
 * Passes blocks from a reading thread to the caller through a ring. Run fills the block at m_iFill
 * and counts it ready; Read copies from the block at m_iTake and gives it back once it is used up.
 * Only the ready count and the stop flag are shared under the mutex; a block's contents change
 * hands with the count. The first Read starts the thread, or falls back to direct reads if that
 * fails.
 */
#include "muxing/parsers/read_ahead_byte_source.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "platform/win32/copy_memory.h"

namespace tarn::tarnmux {

CReadAheadByteSource::~CReadAheadByteSource() {
    {
        // Setting the flag under the mutex keeps Run from missing it between testing its condition
        // and going to sleep.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Freed.notify_one();
    if (m_Thread.joinable()) m_Thread.join();
}

HRESULT CReadAheadByteSource::Start() {
    // Set before anything can fail, so a failed start is not tried again and the block size is
    // fixed from here on.
    m_bStarted = true;
    for (Block& block : m_Blocks) {
        block.pData = AllocatePageAligned(m_cbBlock);
        if (block.pData == nullptr) return E_OUTOFMEMORY;
    }
    try {
        m_Thread = std::thread(&CReadAheadByteSource::Run, this);
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CReadAheadByteSource::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Freed.wait(lock, [&] { return m_bStop || m_cReady < kBlocks; });
            if (m_bStop) return;
        }
        // A free block belongs to this thread until it is counted ready.
        Block& block = m_Blocks[m_iFill];
        block.cbData = 0;
        block.hr = m_pInner->Read(block.pData.get(), m_cbBlock, &block.cbData);
        // Fetched right after the read and on the same thread, then carried to the reader in the
        // block.
        block.nErrno = FAILED(block.hr) ? m_pInner->LastErrno() : 0;
        const bool bLast = FAILED(block.hr) || block.cbData == 0;
        m_iFill = (m_iFill + 1) % kBlocks;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // This hands the block over: all its fields must be written before the count rises.
            ++m_cReady;
        }
        m_Filled.notify_one();
        // The end or a failure stays in its block for every later Read.
        if (bLast) return;
    }
}

HRESULT CReadAheadByteSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    *pcbRead = 0;
    if (!m_bStarted && FAILED(Start())) m_bDirect = true;
    if (m_bDirect) return m_pInner->Read(pBuffer, cb, pcbRead);
    size_t cbDone = 0;
    while (cbDone < cb) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            // Waits only while nothing has been copied. Asked for 300000 bytes with one full
            // default block ready, it returns 262144.
            if (m_cReady == 0 && cbDone != 0) break;
            m_Filled.wait(lock, [&] { return m_cReady != 0; });
        }
        // A ready block belongs to the reader until it gives it back.
        Block& block = m_Blocks[m_iTake];
        // A failed or empty block is never given back, so the count stays above 0 and later calls
        // find it again instead of waiting for a thread that has finished.
        if (FAILED(block.hr)) {
            if (cbDone != 0) break;
            m_nErrno = block.nErrno;
            return block.hr;
        }
        if (block.cbData == 0) break;
        const size_t n = std::min(cb - cbDone, block.cbData - m_cbTaken);
        CopyMemory(pBuffer + cbDone, block.pData.get() + m_cbTaken, n);
        cbDone += n;
        m_cbTaken += n;
        if (m_cbTaken == block.cbData) {
            m_cbTaken = 0;
            m_iTake = (m_iTake + 1) % kBlocks;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                --m_cReady;
            }
            m_Freed.notify_one();
        }
    }
    *pcbRead = cbDone;
    return S_OK;
}

}  // namespace tarn::tarnmux
