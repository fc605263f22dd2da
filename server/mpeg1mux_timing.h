// ITarnMpeg1MuxTiming: chooses how "Tarn MPEG1 Multiplexer (2.0)" times its system stream.
// Query it from the filter (CLSID_TarnMpeg1Mux) and set it while the filter is stopped.
//
// Block timing (the default of a filter made by its class id): one pack per block, the SCR is
// the block's time, mux_rate and rate_bound are 14062, and only sync points carry time stamps
// (PTS = DTS). The same bytes as every earlier release.
//
// Decoder timing: a stream that the standard's system target decoder plays: SCRs advance at a
// mux_rate worked out from the streams (or the one set here) and are at most 0.7 s apart, one
// decoder delay holds for every stream, every access unit is whole in its STD buffer by its
// decoding time and no buffer overflows, every picture and audio frame that begins in a packet
// has its PTS there, and a DTS where it differs. A sample tells its decoding time as its media
// time (IMediaSample::SetMediaTime, 100 ns units on the clock of its SetTime start); without
// one, its decoding time is its presentation time.
#pragma once

#include "platform/com/unknown.h"

// {0FE8291A-8812-40C6-9F15-9B28EE0737C0}
inline constexpr IID IID_ITarnMpeg1MuxTiming = {
    0x0FE8291A, 0x8812, 0x40C6, {0x9F, 0x15, 0x9B, 0x28, 0xEE, 0x07, 0x37, 0xC0}};

enum TARN_MPEG1MUX_TIMING : DWORD {
    TARN_MPEG1MUX_TIMING_BLOCK = 0,
    TARN_MPEG1MUX_TIMING_DECODER = 1,
};

// The largest mux_rate a pack can declare: 22 bits of 50 bytes per second.
inline constexpr DWORD kTarnMpeg1MuxMaxRateBytes = 4194303u * 50u;

struct ITarnMpeg1MuxTiming : IUnknown {
    // TARN_MPEG1MUX_TIMING_BLOCK or _DECODER: S_OK; another value: E_INVALIDARG; while the
    // filter is paused or running: VFW_E_NOT_STOPPED, and nothing changes.
    virtual HRESULT SetTiming(DWORD dwTiming) = 0;
    virtual HRESULT GetTiming(DWORD* pdwTiming) = 0;
    // Decoder timing only: the mux rate in bytes per second, or 0 (the default) to work it out
    // from the streams' declared rates. It is rounded up to whole 50 bytes per second; above
    // kTarnMpeg1MuxMaxRateBytes: E_INVALIDARG. A rate below what the streams need makes
    // units late. While paused or running: VFW_E_NOT_STOPPED.
    virtual HRESULT SetMuxRate(DWORD dwBytesPerSecond) = 0;
    virtual HRESULT GetMuxRate(DWORD* pdwBytesPerSecond) = 0;

protected:
    ~ITarnMpeg1MuxTiming() = default;
};
