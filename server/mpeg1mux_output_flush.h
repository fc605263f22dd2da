// An interface of the multiplexer's own for live outputs: the output sample the filter holds
// while it fills it goes downstream now, so that every byte written so far reaches the output
// without waiting for the sample to fill. The byte positions stay contiguous: the stream is
// the same bytes, in more samples.
#pragma once

#include "platform/com/unknown.h"
#include "platform/win32/guid.h"

// {5D2C7A41-93E6-4F0B-A8C4-1E7B9D3F6A25}
inline constexpr IID IID_ITarnMuxOutputFlush = {
    0x5D2C7A41, 0x93E6, 0x4F0B, {0xA8, 0xC4, 0x1E, 0x7B, 0x9D, 0x3F, 0x6A, 0x25}};

struct ITarnMuxOutputFlush : public IUnknown {
    // Delivers the partly filled output sample, if any, on the caller's thread. S_OK also when
    // none is held; VFW_E_NOT_RUNNING when the filter is stopped.
    virtual HRESULT DeliverHeldOutput() = 0;

protected:
    ~ITarnMuxOutputFlush() = default;
};
