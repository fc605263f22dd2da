// Reads a source a few blocks ahead on a thread of its own, so that the parser's thread spends
// its time parsing and delivering rather than waiting in read(). For sources whose reads never
// block for long (regular files): stopping waits for the read under way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "muxing/parsers/byte_source.h"
#include "muxing/parsers/page_aligned_bytes.h"

namespace tarn::tarnmux {

class CReadAheadByteSource final : public IByteSource {
public:
    static constexpr size_t kBlockBytes = 256 * 1024;
    static constexpr int kBlocks = 4;
    // Enough for a stream of a few kilobytes a second (audio), whose blocks would otherwise
    // hold minutes of it.
    static constexpr size_t kSmallBlockBytes = 64 * 1024;

    // pInner is read from the reading thread only, once the first Read has started it; the
    // caller keeps it alive until this object is gone.
    explicit CReadAheadByteSource(IByteSource* pInner) : m_pInner(pInner) {}
    ~CReadAheadByteSource() override;
    CReadAheadByteSource(const CReadAheadByteSource&) = delete;
    CReadAheadByteSource& operator=(const CReadAheadByteSource&) = delete;

    // Before the first Read: the size of each block read ahead (kBlockBytes unless set).
    void SetBlockBytes(size_t cb) {
        if (!m_bStarted && cb != 0) m_cbBlock = cb;
    }

    // The bytes read ahead, without waiting once some have been copied. A read failure comes
    // after the bytes read before it, and again on every later call. When no thread can be
    // had, the inner source is read directly.
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;
    // The reader's: read once a Read has failed.
    int LastErrno() const override { return m_bDirect ? m_pInner->LastErrno() : m_nErrno; }

private:
    struct Block {
        // On a page, as the file blocks the kernel copies from.
        PageAlignedBytes pData;
        size_t cbData = 0;
        HRESULT hr = S_OK;
        int nErrno = 0;
    };

    // S_OK once the thread runs; a failure leaves the inner source to be read directly.
    HRESULT Start();
    void Run();

    IByteSource* const m_pInner;
    size_t m_cbBlock = kBlockBytes;
    bool m_bStarted = false;
    bool m_bDirect = false;
    Block m_Blocks[kBlocks];
    // The reader's next block to take and how much of it is taken: the reader's alone.
    int m_iTake = 0;
    size_t m_cbTaken = 0;
    int m_nErrno = 0;
    // The reading thread's next block to fill: its own.
    int m_iFill = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Filled;
    std::condition_variable m_Freed;
    // Blocks filled and not yet taken in full; guarded by m_Mutex, as is m_bStop.
    int m_cReady = 0;
    bool m_bStop = false;
    std::thread m_Thread;
};

}  // namespace tarn::tarnmux
