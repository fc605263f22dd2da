// The output byte sink of the MPEG-1 multiplexer: every byte of the stream goes into the output
// sample it holds, payload straight from the block's memory or temporary file into the sample's
// buffer. A full sample is delivered only when more bytes wait, so the last one of a run is
// the caller's to deliver; each is stamped with its byte positions in the run.
#pragma once

#include "MPEGMux/mpeg1/output_sample_channel.h"
#include "storage/storage_item.h"

class CMpeg1OutputSink {
public:
    explicit CMpeg1OutputSink(IOutputSampleChannel* pChannel) : m_pChannel(pChannel) {}
    // Gives back a held sample without delivering it.
    ~CMpeg1OutputSink() { DropSample(); }
    CMpeg1OutputSink(const CMpeg1OutputSink&) = delete;
    CMpeg1OutputSink& operator=(const CMpeg1OutputSink&) = delete;

    // Appends cbData bytes from pbData when given, else from the block storage pStorage. When
    // the block could not be read (or there is none), *pbBlockFailed is set as well.
    HRESULT Write(const STORAGEITEM* pStorage, const BYTE* pbData, LONG cbData,
                  bool* pbBlockFailed);
    // One header byte into the held sample when it has room; false when Write must make it.
    bool TryPutByte(BYTE b) {
        if (m_pSample == nullptr || m_pbBuffer == nullptr || m_cbUsed >= m_cbSize) return false;
        m_pbBuffer[m_cbUsed++] = b;
        return true;
    }
    // Stamps the held sample with its byte positions, delivers it and lets it go.
    HRESULT DeliverSample();
    // Lets the held sample go undelivered.
    void DropSample();

    // A new run counts its positions from 0; a sample still held keeps its bytes, which belong
    // to the new run's start.
    void StartRun() { m_llBytesDelivered = 0; }
    // No byte was written in this run.
    bool RunIsEmpty() const { return m_pSample == nullptr && m_llBytesDelivered == 0; }
    LONGLONG BytesDelivered() const { return m_llBytesDelivered; }

private:
    // A sample with room in it: the held one, or a new one after the full one went out.
    HRESULT MakeRoom();
    HRESULT CopyFromBlock(const STORAGEITEM* pStorage, LONG cbConsumed, BYTE* pDest, LONG cb);

    IOutputSampleChannel* const m_pChannel;
    IMediaSample* m_pSample = nullptr;
    // The held sample's buffer, size and bytes written, kept so that a header byte costs no
    // sample calls; valid while m_pSample is set (the buffer is asked for when first needed),
    // and the length reaches the sample when it is delivered.
    BYTE* m_pbBuffer = nullptr;
    LONG m_cbSize = 0;
    LONG m_cbUsed = 0;
    LONGLONG m_llBytesDelivered = 0;
};
