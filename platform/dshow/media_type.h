// AM_MEDIA_TYPE: the description of a stream that pins negotiate and samples may carry.
#pragma once

#include "platform/com/unknown.h"

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    // Unused; kept for layout compatibility and released with the format block.
    IUnknown* pUnk;
    ULONG cbFormat;
    // Allocated with CoTaskMemAlloc; freed with CoTaskMemFree.
    BYTE* pbFormat;
};
