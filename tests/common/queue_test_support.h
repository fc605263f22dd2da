// Helpers for the queue and container tests: trace capture, real media samples from a memory
// allocator, and a container whose writer records the blocks it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MPEGMux/common/sample_queue.h"
#include "MPEGMux/common/sample_queue_container.h"
#include "MPEGMux/common/sample_queue_node.h"
#include "platform/dshow/strmbase/allocator.h"
#include "storage/disk_allocator.h"
#include "trace/trace_message.h"

namespace queue_test {

// Turns tracing on to the debugger output (standard error) and collects what is traced.
class TraceCapture {
public:
    TraceCapture() : m_dwSaved(g_dwTraceFlags.load()) {
        g_dwTraceFlags.store(TRACE_ENABLED | TRACE_TO_DEBUGGER);
        testing::internal::CaptureStderr();
    }
    ~TraceCapture() {
        if (!m_bTaken) testing::internal::GetCapturedStderr();
        g_dwTraceFlags.store(m_dwSaved);
    }
    std::string Text() {
        m_bTaken = true;
        g_dwTraceFlags.store(m_dwSaved);
        return testing::internal::GetCapturedStderr();
    }

private:
    DWORD m_dwSaved;
    bool m_bTaken = false;
};

inline size_t CountOf(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Bytes 0, 1, 2, ... 250, 0, 1, ... shifted by seed: any misplaced run shows.
inline std::vector<BYTE> Pattern(size_t cb, unsigned seed = 0) {
    std::vector<BYTE> bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>((i + seed) % 251);
    return bytes;
}

// The stored bytes of a block, from memory or from the temporary file.
inline std::vector<BYTE> StoredBytes(const CSampleQueueNode& node) {
    std::vector<BYTE> bytes(node.m_cbFilled);
    const STORAGEITEM& storage = node.m_BlockStorage;
    if (storage.pMemory != nullptr) {
        std::memcpy(bytes.data(), storage.pMemory, bytes.size());
    } else if (storage.pDisk != nullptr) {
        EXPECT_EQ(storage.pDisk->ReadAt(storage.llOffset, bytes.data(), node.m_cbFilled), S_OK);
    } else {
        ADD_FAILURE() << "block without storage";
    }
    return bytes;
}

// Real samples from a committed memory allocator.
class SampleMaker {
public:
    explicit SampleMaker(LONG cbBuffer = 100000, LONG cBuffers = 4) {
        HRESULT hr = S_OK;
        auto* pAllocator = new CMemAllocator(nullptr, nullptr, &hr);
        pAllocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                reinterpret_cast<void**>(&m_pAllocator));
        ALLOCATOR_PROPERTIES request{cBuffers, cbBuffer, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(m_pAllocator->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(m_pAllocator->Commit(), S_OK);
    }
    ~SampleMaker() {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
    }
    SampleMaker(const SampleMaker&) = delete;
    SampleMaker& operator=(const SampleMaker&) = delete;

    // The caller releases the sample. A null start leaves the sample without times.
    IMediaSample* Make(const std::vector<BYTE>& bytes, const REFERENCE_TIME* pStart,
                       const REFERENCE_TIME* pStop, bool bSync, bool bDiscontinuity = false) {
        IMediaSample* pSample = nullptr;
        EXPECT_EQ(m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
        BYTE* pData = nullptr;
        pSample->GetPointer(&pData);
        if (!bytes.empty()) std::memcpy(pData, bytes.data(), bytes.size());
        pSample->SetActualDataLength(static_cast<LONG>(bytes.size()));
        REFERENCE_TIME start = pStart ? *pStart : 0;
        REFERENCE_TIME stop = pStop ? *pStop : start;
        if (pStart != nullptr) pSample->SetTime(&start, &stop);
        pSample->SetSyncPoint(bSync ? TRUE : FALSE);
        pSample->SetDiscontinuity(bDiscontinuity ? TRUE : FALSE);
        return pSample;
    }
    IMemAllocator* Allocator() const { return m_pAllocator; }

private:
    IMemAllocator* m_pAllocator = nullptr;
};

struct WrittenBlock {
    int nStream;
    REFERENCE_TIME rtStart;
    bool operator==(const WrittenBlock&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const WrittenBlock& b) {
    return os << "{" << b.nStream << ", " << b.rtStart << "}";
}

// Records every block it is asked to write; answers from a script, S_OK once it runs out.
class RecordingContainer : public CSampleQueueContainer {
public:
    HRESULT WriteNode(CSampleQueueNode* pNode) override {
        EXPECT_NE(pNode->m_pQueue, nullptr) << "a block is written while it is still queued";
        m_Written.push_back({pNode->m_nStream, pNode->m_rtStart});
        if (m_Results.empty()) return S_OK;
        const HRESULT hr = m_Results.front();
        m_Results.erase(m_Results.begin());
        return hr;
    }
    HRESULT OnAllStreamsEnded() override {
        ++m_nAllEnded;
        return m_hrAllEnded;
    }

    std::vector<WrittenBlock> m_Written;
    std::vector<HRESULT> m_Results;
    int m_nAllEnded = 0;
    HRESULT m_hrAllEnded = S_OK;
};

}  // namespace queue_test
