// The media type rules of a test or benchmark pin that speaks one type only: it accepts a type
// with the same major type and subtype, and offers that one type at position 0.
#pragma once

#include "platform/dshow/strmbase/media_type_object.h"

inline HRESULT CheckSingleMediaType(const CMediaType& own, const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    return *pmt->Type() == *own.Type() && *pmt->Subtype() == *own.Subtype() ? S_OK : S_FALSE;
}

inline HRESULT GetSingleMediaType(const CMediaType& own, int iPosition, CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(own);
}
