// An input's parser read ahead on a thread of its own, its pieces packed into large blocks:
// --verify compares the output with them while the parser works on the next blocks, and a few
// blocks are all it keeps of the input.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/result_codes.h"
#include "platform/win32/types.h"

namespace tarn::tarnmux {

class CMuxInput;

class CParsedReadAhead {
public:
    static constexpr size_t kBlockBytes = 128 * 1024;
    static constexpr int kBlocks = 3;

    // pInput is read on the thread from Start until this object is gone; the caller keeps it.
    explicit CParsedReadAhead(CMuxInput* pInput) : m_pInput(pInput) {}
    ~CParsedReadAhead();
    CParsedReadAhead(const CParsedReadAhead&) = delete;
    CParsedReadAhead& operator=(const CParsedReadAhead&) = delete;

    // E_OUTOFMEMORY when the blocks cannot be had; without a thread the parser is read on the
    // caller's.
    HRESULT Start();
    // The next block of the parser's bytes, valid until the next call: S_OK with at least one
    // byte, S_FALSE at the end, a failure with the parser's reason.
    HRESULT Next(const BYTE** ppData, size_t* pcb, std::string* pReason);

private:
    struct Block {
        std::unique_ptr<BYTE[]> pData;
        size_t cbData = 0;
        // What the parser said after the block's bytes: S_OK while there are more.
        HRESULT hrAfter = S_OK;
        std::string reason;
    };

    void Fill(Block* pBlock);
    void Run();

    CMuxInput* const m_pInput;
    Block m_Blocks[kBlocks];
    bool m_bThreaded = false;
    // The reader's: the block it holds (-1 none) and the next to take.
    int m_iHeld = -1;
    int m_iTake = 0;
    HRESULT m_hrEnd = S_OK;
    std::string m_EndReason;
    // The thread's: the next block to fill.
    int m_iFill = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Blocks filled and not yet given back; guarded by m_Mutex, as is m_bStop.
    int m_cReady = 0;
    bool m_bStop = false;
    std::thread m_Thread;
};

}  // namespace tarn::tarnmux
