// The destination of every byte the MPEG-1 writers produce.
#pragma once

#include "platform/win32/result_codes.h"
#include "platform/win32/types.h"

class IByteSink {
public:
    // Appends cbData bytes from pbData to the output; S_OK or the failure that stopped it.
    virtual HRESULT AppendBytes(const BYTE* pbData, LONG cbData) = 0;

protected:
    // Sinks are owned by their implementers, never destroyed through this interface.
    ~IByteSink() = default;
};
