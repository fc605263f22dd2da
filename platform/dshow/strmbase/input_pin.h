// CBaseInputPin: an input pin with the memory transport (IMemInputPin), the streaming checks
// of Receive, and flushing.
#pragma once

#include "platform/dshow/sample_interfaces.h"
#include "platform/dshow/strmbase/base_pin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // IMemInputPin, then CBasePin's interfaces.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // Offers the allocator in use, or a new CMemAllocator when there is none yet.
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // VFW_E_WRONG_STATE while stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a
    // run-time error; otherwise reads the sample's properties into SampleProps(). A sample
    // that carries a type CheckMediaType refuses sets the run-time error, ends the stream,
    // notifies EC_ERRORABORT (VFW_E_TYPE_NOT_ACCEPTED) and yields VFW_E_INVALIDMEDIATYPE.
    HRESULT Receive(IMediaSample* pSample) override;
    // Receive for each sample while it answers S_OK.
    HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                            LONG* nSamplesProcessed) override;
    // S_FALSE only when every connected output pin of the filter delivers to a pin that never
    // blocks.
    HRESULT ReceiveCanBlock() override;

    // IPin: set and clear the flushing flag under the pin lock; EndFlush also clears the
    // run-time error.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Clears the run-time error and flushing flags, then decommits the allocator
    // (VFW_E_NO_ALLOCATOR without one).
    HRESULT Inactive() override;
    // Decommits and releases the allocator.
    HRESULT BreakConnect() override;

    // S_OK when samples may be received now; the codes of Receive otherwise.
    virtual HRESULT CheckStreaming();

    // The properties of the sample being received (valid during and after Receive).
    const AM_SAMPLE2_PROPERTIES* SampleProps() const { return &m_SampleProps; }
    bool IsReadOnly() const { return m_bReadOnly; }

protected:
    // Counted reference.
    IMemAllocator* m_pAllocator = nullptr;
    bool m_bReadOnly = false;
    AM_SAMPLE2_PROPERTIES m_SampleProps{};

private:
    HRESULT ReadSampleProperties(IMediaSample* pSample);
    void FreeOwnedSampleType();

    // The copy of a sample's media type when it came through IMediaSample::GetMediaType.
    AM_MEDIA_TYPE* m_pOwnedSampleType = nullptr;
};
