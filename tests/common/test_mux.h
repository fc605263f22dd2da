// A multiplexer for tests: records every hook call, queues each sample in one block of at
// most 61440 bytes, and writes blocks into a list. At the end of the streams it drains the
// queues before the base delivers end of stream.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "MPEGMux/common/base_mux.h"
#include "MPEGMux/common/base_mux_input_pin.h"
#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/common/mux_pos_pass_thru.h"
#include "MPEGMux/common/sample_queue.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "platform/dshow/media_guids.h"

// {5D1C3B0E-7A7E-4E55-9B1D-0C7F3A1E2B11}
inline constexpr CLSID CLSID_TestMux = {
    0x5D1C3B0E, 0x7A7E, 0x4E55, {0x9B, 0x1D, 0x0C, 0x7F, 0x3A, 0x1E, 0x2B, 0x11}};

// A copy of a written block, so that tests can look at it without needing the node or its storage.
struct TestBlock {
    int nStream;
    REFERENCE_TIME rtStart;
    DWORD dwFlags;
    std::vector<BYTE> bytes;
};

// A sample goes from ReceiveSample into its pin's queue, and WriteReadyNodes then calls WriteNode
// for the blocks that may leave, which end up in m_Blocks. Hooks can run on streaming threads
// while a test reads the results, so the lists and counters are used under m_Mutex, and the
// getters return copies. A test sets m_hrStart or m_hrStop to choose what the start or stop hook
// returns.
class CTestMux final : public CBaseMux {
public:
    // The new filter carries one reference for the caller.
    static CTestMux* Create(int nMaxInputPins = 16) {
        HRESULT hr = S_OK;
        auto* pMux = new (std::nothrow) CTestMux(&hr, nMaxInputPins);
        if (pMux == nullptr) return nullptr;
        pMux->NonDelegatingAddRef();
        if (FAILED(hr)) {
            // Gives back the one reference just taken, which destroys the filter whose
            // construction failed.
            pMux->NonDelegatingRelease();
            return nullptr;
        }
        return pMux;
    }

    HRESULT OnStartStreaming() override {
        // The queue count in the text shows whether the queues exist when the hook is called.
        Record("OnStartStreaming queues=" + std::to_string(GetQueueCount()));
        return m_hrStart;
    }
    HRESULT OnStopStreaming() override {
        Record("OnStopStreaming queues=" + std::to_string(GetQueueCount()));
        return m_hrStop;
    }
    HRESULT OnPinNewSegment(int nIndex, REFERENCE_TIME, REFERENCE_TIME, double) override {
        Record("OnPinNewSegment " + std::to_string(nIndex));
        return S_OK;
    }
    HRESULT CheckPinMediaType(int nPin, const CMediaType* pmt) override {
        Record("CheckPinMediaType " + std::to_string(nPin));
        if (GetPinDirection(nPin) == PINDIR_OUTPUT) {
            return pmt->majortype == MEDIATYPE_Stream && pmt->subtype == MEDIASUBTYPE_MPEG1System
                       ? S_OK
                       : S_FALSE;
        }
        // Inputs look at the major type alone and accept any subtype; S_FALSE turns a type down.
        return pmt->majortype == MEDIATYPE_Video || pmt->majortype == MEDIATYPE_Audio ? S_OK
                                                                                      : S_FALSE;
    }
    HRESULT SetPinMediaType(int nPin, const CMediaType*) override {
        Record("SetPinMediaType " + std::to_string(nPin));
        return S_OK;
    }
    HRESULT GetPinMediaType(int nPin, int iPosition, CMediaType* pmt) override {
        // An input pin gives this answer for a negative position too, since the direction is
        // tested first.
        if (GetPinDirection(nPin) != PINDIR_OUTPUT || iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        if (iPosition < 0) return E_INVALIDARG;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Stream);
        pmt->SetSubtype(&MEDIASUBTYPE_MPEG1System);
        return S_OK;
    }
    HRESULT CheckPinConnect(int nPin, IPin* pPin) override {
        // Recorded before the base is asked, so a refused connection leaves its trace too.
        Record("CheckPinConnect " + std::to_string(nPin));
        return CBaseMux::CheckPinConnect(nPin, pPin);
    }
    HRESULT CompletePinConnect(int nPin, IPin* pPin) override {
        Record("CompletePinConnect " + std::to_string(nPin));
        return CBaseMux::CompletePinConnect(nPin, pPin);
    }
    HRESULT BreakPinConnect(int nPin) override {
        Record("BreakPinConnect " + std::to_string(nPin));
        return S_OK;
    }
    HRESULT ReceiveSample(int nIndex, IMediaSample* pSample) override {
        // The base sees each sample, also the one that is made to fail below.
        CBaseMux::ReceiveSample(nIndex, pSample);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_nReceived;
            // m_nReceived is at least 1 here, so the initial 0 in m_nFailReceiveAt never matches.
            // A sample made to fail is not queued.
            if (m_nFailReceiveAt == m_nReceived) return m_hrReceiveFailure;
        }
        CSampleQueue* pQueue = GetInputPin(nIndex)->Queue();
        // One block takes the whole sample up to 61440 bytes: 2000 gives a block of 2000, while
        // 100000 gives 61440 and 38560. The lower bound is 1 because the queue refuses a block
        // size of 0.
        const DWORD cbBlock =
            static_cast<DWORD>(std::clamp<LONG>(pSample->GetActualDataLength(), 1, 61440));
        const HRESULT hr =
            pQueue->QueueMediaSample(pSample, SAMPLE_QUEUE_TIME_VALID, cbBlock, cbBlock);
        // Tests for failure and not for S_OK, because a flushing queue answers S_FALSE, which is
        // no error.
        if (FAILED(hr)) return hr;
        // With false, blocks are held back until the live streams have one each, which keeps the
        // written starts in order.
        return WriteReadyNodes(false);
    }
    HRESULT OnPinEndFlush(int nIndex) override {
        Record("OnPinEndFlush " + std::to_string(nIndex));
        return CBaseMux::OnPinEndFlush(nIndex);
    }
    void OnBeginFlush() override { Record("OnBeginFlush"); }

    HRESULT WriteNode(CSampleQueueNode* pNode) override {
        TestBlock block{pNode->m_nStream, pNode->m_rtStart, pNode->m_dwFlags,
                        std::vector<BYTE>(pNode->m_cbFilled)};
        const STORAGEITEM& storage = pNode->m_BlockStorage;
        // A block lies in memory or in the temporary file. With neither, or when the read fails,
        // the write ends in E_FAIL and nothing is listed.
        if (storage.pMemory != nullptr) {
            std::copy_n(storage.pMemory, pNode->m_cbFilled, block.bytes.begin());
        } else if (storage.pDisk == nullptr ||
                   FAILED(storage.pDisk->ReadAt(storage.llOffset, block.bytes.data(),
                                                pNode->m_cbFilled))) {
            return SetNotifyError(E_FAIL);
        }
        // Done before m_Mutex is taken: a stuck downstream then holds this thread without locking
        // a test out of Calls() or Blocks(). The block is listed afterwards, whatever the result.
        const HRESULT hr = m_bDeliverBlocks.load() ? DeliverDownstream(block.bytes) : S_OK;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Blocks.push_back(std::move(block));
        return hr;
    }
    HRESULT OnAllStreamsEnded() override {
        Record("OnAllStreamsEnded");
        // True drains the queues, including blocks that were held back to wait for another stream.
        // If that fails, the base isn't called and doesn't deliver end of stream.
        const HRESULT hr = WriteReadyNodes(true);
        if (FAILED(hr)) return hr;
        return CBaseMux::OnAllStreamsEnded();
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }
    int CountCalls(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return static_cast<int>(std::count(m_Calls.begin(), m_Calls.end(), call));
    }
    std::vector<TestBlock> Blocks() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Blocks;
    }
    void ClearBlocks() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Blocks.clear();
    }
    void FailReceiveAt(int nSample, HRESULT hr) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Counts from now: after 5 samples, nSample 1 makes the 6th fail. It fails once, since the
        // count then moves past it.
        m_nFailReceiveAt = m_nReceived + nSample;
        m_hrReceiveFailure = hr;
    }
    // Each written block also goes downstream as one output sample of its bytes, so that a
    // slow or stuck downstream holds the writer inside WriteNode.
    void DeliverBlocks(bool bDeliver) { m_bDeliverBlocks.store(bDeliver); }
    // The lock a writer holds: taking it stands for a write in progress.
    CCritSec* WriteLock() { return &m_csWrite; }
    FILTER_STATE State() const { return m_State.load(); }
    CMuxPosPassThru* PosPassThru() const { return m_pPosPassThru.load(); }

    HRESULT m_hrStart = S_OK;
    HRESULT m_hrStop = S_OK;

private:
    CTestMux(HRESULT* phr, int nMaxInputPins)
        : CBaseMux(CLSID_TestMux, L"test mux", nullptr, phr, 1, 1, nMaxInputPins, 1) {}

    // A refused delivery is not a write failure: the block has left the filter.
    HRESULT DeliverDownstream(const std::vector<BYTE>& bytes) {
        CBaseMuxOutputPin* pPin = GetOutputPin(0);
        IMediaSample* pSample = nullptr;
        // Can wait here while downstream holds the buffers.
        const HRESULT hr = pPin->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* pData = nullptr;
        pSample->GetPointer(&pData);
        // Bytes beyond the buffer's size are cut off: a block of 5000 in a buffer of 4096 sends
        // 4096.
        const LONG cb = std::min<LONG>(pSample->GetSize(), static_cast<LONG>(bytes.size()));
        std::copy_n(bytes.begin(), cb, pData);
        pSample->SetActualDataLength(cb);
        pPin->Deliver(pSample);
        pSample->Release();
        return S_OK;
    }
    void Record(std::string call) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(std::move(call));
    }

    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<TestBlock> m_Blocks;
    int m_nReceived = 0;
    int m_nFailReceiveAt = 0;
    HRESULT m_hrReceiveFailure = S_OK;
    // Atomic because WriteNode reads it without holding m_Mutex.
    std::atomic<bool> m_bDeliverBlocks{false};
};
