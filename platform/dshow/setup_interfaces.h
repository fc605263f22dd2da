// Self-registration and quality messages: IAMovieSetup with the AMOVIESETUP_ data, and
// IQualityControl with Quality.
#pragma once

#include "platform/com/unknown.h"

struct IBaseFilter;

// {A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20}
inline constexpr IID IID_IAMovieSetup = {
    0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};
// {56A868A5-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IQualityControl = {
    0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// These setup structures only point at their GUIDs, strings and arrays and free nothing, so what
// they refer to must outlive them.
struct AMOVIESETUP_MEDIATYPE {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct AMOVIESETUP_PIN {
    LPCWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCWSTR strConnectsToPin;
    // Number of elements at lpMediaType; nPins and lpPin pair up the same way in
    // AMOVIESETUP_FILTER.
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
};

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

struct IAMovieSetup : IUnknown {
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;

protected:
    // Protected and non-virtual, so an object cannot be deleted through the interface; Release
    // ends its life.
    ~IAMovieSetup() = default;
};

enum QualityMessageType { Famine = 0, Flood = 1 };

struct Quality {
    QualityMessageType Type;
    // 1000 = the data rate is right; below: send less, above: more.
    LONG Proportion;
    // In 100 ns units, positive when the sample came late: 10000 is 1 ms behind, a negative value
    // is early.
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter* pSelf, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* piqc) = 0;

protected:
    ~IQualityControl() = default;
};
