// The output byte sink of CMpeg1Mux: every byte of the stream goes into the output sample it
// holds, payload straight from the block's memory or temporary file into the sample's buffer.
#include <algorithm>

#include "MPEGMux/common/base_mux_output_pin.h"
#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "platform/win32/copy_memory.h"
#include "storage/disk_allocator.h"

HRESULT CMpeg1Mux::WriteBytes(const STORAGEITEM* pStorage, const BYTE* pbData, LONG cbData) {
    LONG cbConsumed = 0;
    while (cbData > 0) {
        if (m_pOutputSample == nullptr) {
            CBaseMuxOutputPin* pPin = GetOutputPin(0);
            if (pPin == nullptr) return E_FAIL;
            const HRESULT hr = pPin->GetDeliveryBuffer(&m_pOutputSample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                m_pOutputSample = nullptr;
                return hr;
            }
            m_pOutputSample->SetActualDataLength(0);
            m_pbOutputBuffer = nullptr;
            m_cbOutputSize = m_pOutputSample->GetSize();
            m_cbOutputUsed = 0;
        }

        if (m_cbOutputUsed >= m_cbOutputSize) {
            // Delivered only now that more bytes wait, so the last sample is FinishStream's.
            const HRESULT hr = DeliverOutputSample();
            if (FAILED(hr)) return hr;
            continue;
        }

        if (m_pbOutputBuffer == nullptr) {
            BYTE* pBuffer = nullptr;
            if (FAILED(m_pOutputSample->GetPointer(&pBuffer)) || pBuffer == nullptr) {
                return E_POINTER;
            }
            m_pbOutputBuffer = pBuffer;
        }
        const LONG cb = std::min(m_cbOutputSize - m_cbOutputUsed, cbData);
        BYTE* pDest = m_pbOutputBuffer + m_cbOutputUsed;

        if (pbData != nullptr) {
            if (cb == 1) {
                *pDest = *pbData;
            } else {
                CopyMemory(pDest, pbData, static_cast<size_t>(cb));
            }
            pbData += cb;
        } else {
            if (pStorage == nullptr) return SetNotifyError(E_POINTER);
            if (pStorage->pMemory != nullptr) {
                CopyMemory(pDest, pStorage->pMemory + cbConsumed, static_cast<size_t>(cb));
            } else if (pStorage->pDisk != nullptr) {
                const HRESULT hr =
                    pStorage->pDisk->ReadAt(pStorage->llOffset + static_cast<LONGLONG>(cbConsumed),
                                            pDest, static_cast<DWORD>(cb));
                if (FAILED(hr)) return SetNotifyError(hr);
            } else {
                return SetNotifyError(E_POINTER);
            }
            cbConsumed += cb;
        }

        m_cbOutputUsed += cb;
        cbData -= cb;
    }
    return S_OK;
}

HRESULT CMpeg1Mux::DeliverOutputSample() {
    if (m_pOutputSample == nullptr) return S_OK;
    IMediaSample* pSample = m_pOutputSample;
    m_pOutputSample = nullptr;
    pSample->SetActualDataLength(m_cbOutputUsed);

    CBaseMuxOutputPin* pPin = GetOutputPin(0);
    if (pPin == nullptr) {
        pSample->Release();
        return E_FAIL;
    }
    REFERENCE_TIME rtStart = m_llBytesDelivered;
    REFERENCE_TIME rtEnd =
        m_llBytesDelivered + static_cast<LONGLONG>(pSample->GetActualDataLength());
    pSample->SetTime(&rtStart, &rtEnd);
    m_llBytesDelivered = rtEnd;
    pSample->SetMediaTime(nullptr, nullptr);
    pSample->SetDiscontinuity(FALSE);
    pSample->SetSyncPoint(FALSE);
    pSample->SetPreroll(FALSE);
    // A refused delivery still counts: the positions of later samples stay where they belong.
    pPin->Deliver(pSample);
    pSample->Release();
    return S_OK;
}
