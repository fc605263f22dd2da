/*
 * Gathers writes of varying length into output samples obtained from a channel. Write copies piece
 * by piece and calls MakeRoom before each piece; MakeRoom fetches a sample when none is held and
 * delivers a full one first. The used count lives here until DeliverSample sets it on the sample,
 * stamps the sample and gives up the reference. After the last write the caller must call
 * DeliverSample, or the remaining bytes stay in the held sample.
 */
#include "MPEGMux/mpeg1/mpeg1_output_sink.h"

#include <algorithm>

#include "platform/win32/copy_memory.h"
#include "storage/disk_allocator.h"

HRESULT CMpeg1OutputSink::Write(const STORAGEITEM* pStorage, const BYTE* pbData, LONG cbData,
                                bool* pbBlockFailed) {
    LONG cbConsumed = 0;
    while (cbData > 0) {
        HRESULT hr = MakeRoom();
        if (FAILED(hr)) return hr;
        // Fills the sample and leaves the rest for the next round: with 2000 of 2048 bytes used,
        // 100 bytes are split into 48 and 52.
        const LONG cb = std::min(m_cbSize - m_cbUsed, cbData);
        BYTE* pDest = m_pbBuffer + m_cbUsed;
        if (pbData != nullptr) {
            if (cb == 1) {
                *pDest = *pbData;
            } else {
                CopyMemory(pDest, pbData, static_cast<size_t>(cb));
            }
            pbData += cb;
        } else {
            hr = CopyFromBlock(pStorage, cbConsumed, pDest, cb);
            if (FAILED(hr)) {
                *pbBlockFailed = true;
                return hr;
            }
            cbConsumed += cb;
        }
        m_cbUsed += cb;
        cbData -= cb;
    }
    return S_OK;
}

HRESULT CMpeg1OutputSink::MakeRoom() {
    for (;;) {
        if (m_pSample == nullptr) {
            const HRESULT hr = m_pChannel->GetBuffer(&m_pSample);
            if (FAILED(hr)) {
                m_pSample = nullptr;
                return hr;
            }
            m_pSample->SetActualDataLength(0);
            m_pbBuffer = nullptr;
            m_cbSize = m_pSample->GetSize();
            m_cbUsed = 0;
        }
        if (m_cbUsed < m_cbSize) break;
        // Delivered only now that more bytes wait, so the last sample is the caller's.
        const HRESULT hr = DeliverSample();
        if (FAILED(hr)) return hr;
    }
    if (m_pbBuffer == nullptr) {
        BYTE* pBuffer = nullptr;
        if (FAILED(m_pSample->GetPointer(&pBuffer)) || pBuffer == nullptr) return E_POINTER;
        m_pbBuffer = pBuffer;
    }
    return S_OK;
}

HRESULT CMpeg1OutputSink::CopyFromBlock(const STORAGEITEM* pStorage, LONG cbConsumed, BYTE* pDest,
                                        LONG cb) {
    if (pStorage == nullptr) return E_POINTER;
    // Memory wins when both places are set; otherwise the read starts at the block's own offset in
    // the file plus the bytes already copied.
    if (pStorage->pMemory != nullptr) {
        CopyMemory(pDest, pStorage->pMemory + cbConsumed, static_cast<size_t>(cb));
        return S_OK;
    }
    if (pStorage->pDisk == nullptr) return E_POINTER;
    return pStorage->pDisk->ReadAt(pStorage->llOffset + static_cast<LONGLONG>(cbConsumed), pDest,
                                   static_cast<DWORD>(cb));
}

HRESULT CMpeg1OutputSink::DeliverSample() {
    if (m_pSample == nullptr) return S_OK;
    IMediaSample* pSample = m_pSample;
    // Cleared before delivery, so the sample is no longer held whatever Deliver returns; the one
    // reference is released below.
    m_pSample = nullptr;
    pSample->SetActualDataLength(m_cbUsed);
    // Times are byte positions, not clock times: a first sample of 2048 bytes gets 0 to 2048, a
    // next one of 100 bytes gets 2048 to 2148.
    REFERENCE_TIME rtStart = m_llBytesDelivered;
    REFERENCE_TIME rtEnd =
        m_llBytesDelivered + static_cast<LONGLONG>(pSample->GetActualDataLength());
    pSample->SetTime(&rtStart, &rtEnd);
    m_llBytesDelivered = rtEnd;
    pSample->SetMediaTime(nullptr, nullptr);
    pSample->SetDiscontinuity(FALSE);
    pSample->SetSyncPoint(FALSE);
    pSample->SetPreroll(FALSE);
    const HRESULT hr = m_pChannel->Deliver(pSample);
    pSample->Release();
    return hr;
}

void CMpeg1OutputSink::DropSample() {
    if (m_pSample == nullptr) return;
    m_pSample->Release();
    m_pSample = nullptr;
}
