// The enumerators a filter and its pins hand out: CEnumPins and CEnumMediaTypes. Both
// remember the version they were made at and report VFW_E_ENUM_OUT_OF_SYNC once it changes,
// until Reset.
#pragma once

#include "platform/dshow/pin_interfaces.h"
#include "platform/dshow/strmbase/unknown_base.h"

class CBaseFilter;
class CBasePin;

class CEnumPins final : public CUnknown, public IEnumPins {
public:
    // Holds a reference on the filter while it lives.
    CEnumPins(CBaseFilter* pFilter, const CEnumPins* pClonedFrom);
    ~CEnumPins() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    HRESULT Skip(ULONG cPins) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** ppEnum) override;

private:
    bool OutOfSync() const;

    CBaseFilter* m_pFilter;
    int m_Position;
    LONG m_Version;
};

class CEnumMediaTypes final : public CUnknown, public IEnumMediaTypes {
public:
    // Holds a reference on the pin (its filter) while it lives.
    CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pClonedFrom);
    ~CEnumMediaTypes() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    HRESULT Skip(ULONG cMediaTypes) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** ppEnum) override;

private:
    bool OutOfSync() const;

    CBasePin* m_pPin;
    int m_Position;
    LONG m_Version;
};
