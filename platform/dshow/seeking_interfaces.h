// Seeking and position: IMediaSeeking and IMediaPosition.
#pragma once

#include "platform/com/unknown.h"

// {36B73880-C2C8-11CF-8B46-00805F6CEF60}
inline constexpr IID IID_IMediaSeeking = {
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
// {56A868B2-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaPosition = {
    0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// IMediaSeeking::GetCapabilities bits.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x001;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x002;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x004;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x008;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x010;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x020;
constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x040;
constexpr DWORD AM_SEEKING_CanDoSegments = 0x080;
constexpr DWORD AM_SEEKING_Source = 0x100;

// IMediaSeeking::SetPositions flags.
constexpr DWORD AM_SEEKING_NoPositioning = 0x00;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x01;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x02;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x03;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x03;
constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x04;
constexpr DWORD AM_SEEKING_ReturnTime = 0x08;
constexpr DWORD AM_SEEKING_Segment = 0x10;
constexpr DWORD AM_SEEKING_NoFlush = 0x20;

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    // S_OK when all bits are supported, S_FALSE when some are; *pCapabilities keeps those.
    virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    // A null format stands for the current time format.
    virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                      const GUID* pSourceFormat) = 0;
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;

protected:
    ~IMediaSeeking() = default;
};

// Seconds as a double, the time unit of IMediaPosition.
using REFTIME = double;

// The position interface without its scripting layer: the methods keep their documented order,
// but the interface derives from IUnknown directly, since nothing here dispatches by name.
struct IMediaPosition : IUnknown {
    virtual HRESULT get_Duration(REFTIME* plength) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME llTime) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* pllTime) = 0;
    virtual HRESULT get_StopTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_StopTime(REFTIME llTime) = 0;
    virtual HRESULT get_PrerollTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_PrerollTime(REFTIME llTime) = 0;
    virtual HRESULT put_Rate(double dRate) = 0;
    virtual HRESULT get_Rate(double* pdRate) = 0;
    // OATRUE (-1) or OAFALSE (0) in *pCanSeekForward.
    virtual HRESULT CanSeekForward(LONG* pCanSeekForward) = 0;
    virtual HRESULT CanSeekBackward(LONG* pCanSeekBackward) = 0;

protected:
    ~IMediaPosition() = default;
};

constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;
