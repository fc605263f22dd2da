#include "MPEGMux/mpeg1/mpeg1_fields.h"

#include <algorithm>

std::array<BYTE, 5> EncodeTimeStamp(BYTE bPrefix, LONGLONG llClock90k) {
    // Negative clock values wrap as 33-bit two's complement.
    const ULONGLONG v = static_cast<ULONGLONG>(llClock90k) & 0x1FFFFFFFFull;
    return {
        static_cast<BYTE>((bPrefix << 4) | ((v >> 29) & 0x0E) | 0x01),
        static_cast<BYTE>(v >> 22),
        static_cast<BYTE>(((v >> 14) & 0xFE) | 0x01),
        static_cast<BYTE>(v >> 7),
        static_cast<BYTE>(((v << 1) & 0xFE) | 0x01),
    };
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
