// CMpeg1Mux: the multiplexer filter that writes an ISO/IEC 11172-1 system stream. It accepts
// MPEG-1 video and MPEG audio, numbers the streams when a run starts, frames every block the
// queue container releases into one pack with one packet, and finishes the run with the end
// code. Its bytes fill output samples stamped with their byte positions in the stream.
#pragma once

#include <array>
#include <atomic>

#include "MPEGMux/common/base_mux.h"
#include "MPEGMux/mpeg1/byte_sink.h"
#include "MPEGMux/mpeg1/mpeg1_decoder_schedule.h"
#include "MPEGMux/mpeg1/mpeg1_header_writer.h"
#include "MPEGMux/mpeg1/mpeg1_output_sink.h"
#include "MPEGMux/mpeg1/mpeg1_stream_list.h"
#include "MPEGMux/mpeg1/output_sample_channel.h"
#include "server/mpeg1mux_clsid.h"
#include "server/mpeg1mux_output_flush.h"
#include "server/mpeg1mux_timing.h"
#include "storage/storage_item.h"

class CSampleQueue;

inline constexpr const wchar_t* kTarnMpeg1MuxName = L"Tarn MPEG1 Multiplexer (2.0)";

class CMpeg1Mux : public CBaseMux,
                  public ITarnMuxOutputFlush,
                  public ITarnMpeg1MuxTiming,
                  private IByteSink,
                  private IMpeg1StreamList,
                  private IOutputSampleChannel {
public:
    // The class factory's creation function: a new filter without a reference, or null.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CMpeg1Mux(LPUNKNOWN pUnk, HRESULT* phr);
    // For tests: a storage memory limit small enough to reach the temporary file.
    CMpeg1Mux(LPUNKNOWN pUnk, HRESULT* phr, ULONGLONG uMemoryLimit);
    ~CMpeg1Mux() override = default;

    DECLARE_IUNKNOWN

    // E_POINTER for a null out-pointer; ITarnMuxOutputFlush; ITarnMpeg1MuxTiming; else the
    // base's answer.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ITarnMuxOutputFlush, under the streaming lock that serialises every writing path.
    HRESULT DeliverHeldOutput() override;

    // ITarnMpeg1MuxTiming: changed only while the filter is stopped, read when a run starts.
    HRESULT SetTiming(DWORD dwTiming) override;
    HRESULT GetTiming(DWORD* pdwTiming) override;
    HRESULT SetMuxRate(DWORD dwBytesPerSecond) override;
    HRESULT GetMuxRate(DWORD* pdwBytesPerSecond) override;

    HRESULT OnStartStreaming() override;
    // Finishes the run. When the end code cannot be written because no output sample can be
    // had any more, the run is abandoned so that the filter still stops.
    HRESULT OnStopStreaming() override;
    HRESULT CheckPinMediaType(int nPin, const CMediaType* pmt) override;
    HRESULT GetPinMediaType(int nPin, int iPosition, CMediaType* pmt) override;
    HRESULT ReceiveSample(int nIndex, IMediaSample* pSample) override;
    // A flush changes nothing in the writer.
    void OnBeginFlush() override {}

    HRESULT WriteNode(CSampleQueueNode* pNode) override;
    // Finishes the stream, then delivers end of stream downstream.
    HRESULT OnAllStreamsEnded() override;

    // One pack holding one packet of cbData bytes from pStorage; prtStart, when given, stamps
    // the packet and may move the SCR on.
    HRESULT WritePacket(CSampleQueue* pQueue, const STORAGEITEM* pStorage, DWORD cbData,
                        const REFERENCE_TIME* prtStart);
    // Writes every queued block, the end code once per run, and delivers the last sample.
    HRESULT FinishStream();

    // Appends cbData bytes from pbData when given, else from the block storage pStorage, through
    // the output sink; a block that cannot be read is the filter's own failure, told the graph.
    HRESULT WriteBytes(const STORAGEITEM* pStorage, const BYTE* pbData, LONG cbData);

    // Bytes delivered downstream in this run; read under the streaming lock or when idle.
    LONGLONG BytesDelivered() const { return m_OutputSink.BytesDelivered(); }

private:
    // IByteSink: the header writer's bytes go to WriteBytes.
    HRESULT AppendBytes(const BYTE* pbData, LONG cbData) override;
    // IMpeg1StreamList over the container's queues.
    int GetAudioStreamCount() const override { return m_nAudioStreams; }
    int GetVideoStreamCount() const override { return m_nVideoStreams; }
    bool GetStream(int nIndex, MPEG1_STREAM_ENTRY* pEntry) const override;
    // IOutputSampleChannel over the output pin. A refused delivery still counts: the positions
    // of later samples stay where they belong.
    HRESULT GetBuffer(IMediaSample** ppSample) override;
    HRESULT Deliver(IMediaSample* pSample) override;

    void AbandonStream(HRESULT hrReason);

    // Decoder timing (mpeg1_mux_decoder_timing.cpp): writes the packs that are due while every
    // stream that has not ended has a block queued; with bDrain, everything queued.
    HRESULT WriteDecoderTimed(bool bDrain);
    struct DECODER_HEAD;
    // Works out what the schedule says of the head's block as it stands now.
    void PlanDecoderHead(DECODER_HEAD* pHead, DWORD cbSystemHeader) const;
    // The plan of the run from its streams' types and the decoding times of their first
    // blocks, which set the clock's origin.
    void PlanDecoderRun();
    HRESULT WriteDecoderPacket(CSampleQueue* pQueue, CSampleQueueNode* pNode, int nSlot,
                               LONGLONG llScr, DWORD cbPayload, bool bBeginsUnit,
                               DWORD cbPack);
    HRESULT WritePaddingPack(LONGLONG llScr);
    // Written clock values of the presentation and decoding times of a block of stream slot
    // nSlot.
    LONGLONG DecoderClock(int nSlot, REFERENCE_TIME rt) const;
    // Heads whose decoding time goes back before their stream's last unit after a flush or a
    // new segment are shifted on, with every other stream that goes back among them.
    void ShiftStreamsThatGoBack(DECODER_HEAD* pHeads, int nHeads);
    // Writes what is ready, by the run's timing.
    HRESULT WriteReady(bool bDrain);

    // Touched only under the streaming lock, which serialises every writing path.
    CMpeg1OutputSink m_OutputSink;
    bool m_bEndCodeWritten = false;
    // Every input has ended and downstream has had end of stream in this run.
    bool m_bRunEnded = false;
    REFERENCE_TIME m_rtLastScr = 0;
    int m_nAudioStreams = 0;
    int m_nVideoStreams = 0;
    // Keeps the system-header flag of the run.
    CMpeg1HeaderWriter m_HeaderWriter;

    // Set while stopped, under the filter lock; read when a run starts.
    std::atomic<DWORD> m_dwTiming{TARN_MPEG1MUX_TIMING_BLOCK};
    std::atomic<DWORD> m_dwMuxRateAsked{0};
    // The run's timing and decoder timing's state, under the streaming lock.
    bool m_bDecoderRun = false;
    bool m_bDecoderPlanned = false;
    LONGLONG m_llClockOrigin = 0;
    CMpeg1DecoderSchedule m_Schedule;
    // The decoding time of each stream slot's access unit being written.
    std::array<LONGLONG, kMpeg1MaxStreams> m_llUnitDecode{};
    // Whether each slot has begun a unit, what its times are shifted by since they went back,
    // and the latest decoding or presentation end written.
    std::array<bool, kMpeg1MaxStreams> m_bSlotHasUnit{};
    std::array<LONGLONG, kMpeg1MaxStreams> m_llSlotShift{};
    LONGLONG m_llClockEnd = 0;
    // The slot of the stream that had no block when the last write stopped; -1 for none.
    int m_nDecoderBlocker = -1;
};
