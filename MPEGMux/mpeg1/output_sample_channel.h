// Where the output byte sink gets its empty samples and where it hands the filled ones: the
// filter's output pin, or a test's own allocator and recorder.
#pragma once

#include "platform/dshow/sample_interfaces.h"

class IOutputSampleChannel {
public:
    // An empty sample with one reference for the caller, or the failure and no sample.
    virtual HRESULT GetBuffer(IMediaSample** ppSample) = 0;
    // Hands a filled, stamped sample on; the caller keeps its own reference. A failure means
    // there is nowhere to deliver to; a refusal downstream is not one.
    virtual HRESULT Deliver(IMediaSample* pSample) = 0;

protected:
    // Channels are owned by their implementers, never destroyed through this interface.
    ~IOutputSampleChannel() = default;
};
