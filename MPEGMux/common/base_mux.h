// CBaseMux: the format-independent multiplexer filter. It names and creates the pins on demand,
// adds an input pin each time every existing input is connected, owns the stream queues
// (through its container base) and their storage, drives the start and stop sequences, and
// turns every pin event into a hook called with the pin's number: input pins first, from 0,
// then the output pins. A format subclass answers the hooks and writes the blocks.
#pragma once

#include <atomic>

#include "MPEGMux/common/error_recording_filter.h"
#include "MPEGMux/common/sample_queue_container.h"
#include "platform/dshow/sample_interfaces.h"
#include "platform/dshow/strmbase/media_type_object.h"
#include "platform/win32/critical_section.h"
#include "storage/disk_or_memory_allocator.h"

class CBaseMuxInputPin;
class CBaseMuxOutputPin;
class CMuxPosPassThru;

class CBaseMux : public CErrorRecordingFilter, public CSampleQueueContainer {
public:
    CBaseMux(REFCLSID clsid, LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, int nInputPins,
             int nOutputPins, int nMaxInputPins, int nMaxOutputPins);
    ~CBaseMux() override;

    // IMediaSeeking and IMediaPosition through GetSeekingInterface; the rest from the base.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    // Created on first request; null for a number outside the pins.
    CBasePin* GetPin(int n) override;
    // None: registration is the module's business.
    const AMOVIESETUP_FILTER* GetSetupData() override { return nullptr; }

    // IMediaFilter
    // From Stopped: the input queues are made, OnStartStreaming runs and the queues are reset.
    HRESULT Pause() override;
    // Always S_OK; a failing OnStopStreaming leaves the previous state.
    HRESULT Stop() override;

    // Hooks for the format subclass, in this order. The defaults succeed without doing
    // anything unless said otherwise.
    virtual HRESULT OnStartStreaming();
    virtual HRESULT OnStopStreaming();
    virtual HRESULT OnPinNewSegment(int nIndex, REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                    double dRate);
    virtual HRESULT CheckPinMediaType(int nPin, const CMediaType* pmt);
    virtual HRESULT SetPinMediaType(int nPin, const CMediaType* pmt);
    // VFW_S_NO_MORE_ITEMS: no type is offered.
    virtual HRESULT GetPinMediaType(int nPin, int iPosition, CMediaType* pmt);
    // At least one buffer of at least 65536 bytes, a multiple of 188; alignment 4, no prefix.
    virtual HRESULT DecidePinBufferSize(int nPin, IMemAllocator* pAlloc,
                                        ALLOCATOR_PROPERTIES* pProperties);
    virtual HRESULT CheckPinConnect(int nPin, IPin* pPin);
    // Adds a pin of the connected pin's direction when all of them are connected now.
    virtual HRESULT CompletePinConnect(int nPin, IPin* pPin);
    virtual HRESULT BreakPinConnect(int nPin);
    // Records the times of input 0's samples for the position pass-through.
    virtual HRESULT ReceiveSample(int nIndex, IMediaSample* pSample);
    virtual HRESULT GetSeekingInterface(REFIID riid, void** ppv);
    // Input 0: the pass-through forgets its times.
    virtual HRESULT OnPinEndFlush(int nIndex);
    // PINDIR_INPUT, PINDIR_OUTPUT, or -1 for a number outside the pins.
    virtual int GetPinDirection(int nPin);
    virtual int GetInputPinCount();
    // Callers pass an index below GetInputPinCount.
    virtual CBaseMuxInputPin* GetInputPin(int nIndex);
    virtual int GetOutputPinCount();
    virtual CBaseMuxOutputPin* GetOutputPin(int nIndex);
    virtual void OnBeginFlush() = 0;

    // Delivers end of stream on every connected output pin.
    HRESULT OnAllStreamsEnded() override;

protected:
    friend class CBaseMuxInputPin;
    friend class CBaseMuxOutputPin;

    // Created once, on the first request for a seeking interface, under m_csPins; read by the
    // streaming thread of input 0 without that lock. Owned.
    std::atomic<CMuxPosPassThru*> m_pPosPassThru{nullptr};
    // The streaming lock: held across Receive, EndOfStream and NewSegment, and across the
    // start and stop sequences, so the hooks that write never run at the same time.
    CCritSec m_csReceive;
    // The filter's lock and every pin's lock.
    CCritSec m_csFilter;
    // The pin counts and arrays and the creation of the pass-through.
    CCritSec m_csPins;
    int m_nInputPins;
    int m_nMaxInputPins;
    CBaseMuxInputPin** m_ppInputPins = nullptr;
    int m_nOutputPins;
    int m_nMaxOutputPins;
    CBaseMuxOutputPin** m_ppOutputPins = nullptr;
    CDiskOrMemoryAllocator m_Storage;

private:
    CBasePin* CreateInputPin(int nIndex);
    CBasePin* CreateOutputPin(int nIndex);
    // Whether every pin of one direction is connected, counting pin nConnecting as connected.
    template <class Pin>
    static bool AllConnected(Pin** ppPins, int nPins, int nConnecting);
};
