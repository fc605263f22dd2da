#include "MPEGMux/mpeg1/mpeg1_fields.h"

#include <algorithm>

std::array<BYTE, 5> EncodeTimeStamp(BYTE bPrefix, LONGLONG llClock90k) {
    // Negative clock values wrap as 33-bit two's complement; the packer keeps each part's bits.
    const ULONGLONG v = static_cast<ULONGLONG>(llClock90k);
    return PackFields<kTimeStampLayout>(
        {bPrefix, v >> 30, kMarkerBit, v >> 15, kMarkerBit, v, kMarkerBit});
}

WORD StdBufferBound(Mpeg1StreamKind kind, DWORD cbBufferSize) {
    // Rounded up in 64 bits: buffers close to 4 GiB must cap, not wrap to a tiny bound.
    const ULONGLONG cb = cbBufferSize;
    const ULONGLONG ullUnits = kind == Mpeg1StreamKind::Audio ? (cb + 127) >> 7 : (cb + 1023) >> 10;
    return static_cast<WORD>(std::min<ULONGLONG>(ullUnits, kMaxStdBufferSize));
}

HRESULT PushBytes(IByteSink* pSink, std::span<const BYTE> bytes) {
    for (const BYTE& b : bytes) {
        const HRESULT hr = pSink->AppendBytes(&b, 1);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}
