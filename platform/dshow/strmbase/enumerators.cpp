/*
 * Walks a filter's pins and a pin's media types by index, asking the owner for each item when the
 * caller reaches it rather than taking a snapshot. A position is meaningful only against an
 * unchanged list, so Next, Skip and Clone compare the stored version with the owner's before they
 * use it. Reset is the way back: it adopts the current version and starts again at 0. Each
 * enumerator holds a reference on its owner from constructor to destructor, so the raw owner
 * pointer stays usable in between.
 */
#include "platform/dshow/strmbase/enumerators.h"

#include <climits>
#include <new>

#include "platform/com/task_memory.h"
#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/base_pin.h"

namespace {

// Next with a null count is allowed only for a single item.
bool FetchArgumentsValid(ULONG count, const void* items, const ULONG* pcFetched) {
    // With a null pcFetched the caller could not learn of a short result, except for one item,
    // where S_OK or S_FALSE says it all. A count of 0 therefore also needs pcFetched.
    return items != nullptr && (pcFetched != nullptr || count == 1);
}

}  // namespace

// A clone copies position and version from its source instead of asking the filter, so it
// continues at the same pin and goes out of sync at the same change. The new object has no
// reference of its own yet.
CEnumPins::CEnumPins(CBaseFilter* pFilter, const CEnumPins* pClonedFrom)
    : CUnknown(L"CEnumPins", nullptr),
      m_pFilter(pFilter),
      m_Position(pClonedFrom != nullptr ? pClonedFrom->m_Position : 0),
      m_Version(pClonedFrom != nullptr ? pClonedFrom->m_Version : pFilter->GetPinVersion()) {
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool CEnumPins::OutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

HRESULT CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (!FetchArgumentsValid(cPins, ppPins, pcFetched)) return E_POINTER;
    // Cleared before the version check, so that an out-of-sync caller reads 0 and releases
    // nothing.
    if (pcFetched != nullptr) *pcFetched = 0;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG fetched = 0;
    const int count = m_pFilter->GetPinCount();
    while (fetched < cPins && m_Position < count) {
        CBasePin* pPin = m_pFilter->GetPin(m_Position);
        // A missing pin ends the batch without moving the position; the pins gathered so far are
        // still handed over.
        if (pPin == nullptr) break;
        ++m_Position;
        IPin* pInterface = pPin;
        // This reference belongs to the caller, who must release each returned pin.
        pInterface->AddRef();
        ppPins[fetched++] = pInterface;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    // With 3 pins and the position at 2, a request for 2 stores one pin, reports 1 and yields
    // S_FALSE.
    return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG cPins) {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    const ULONG left = static_cast<ULONG>(m_pFilter->GetPinCount() - m_Position);
    // All or nothing: a skip past the end leaves the position where it was. Skipping exactly to
    // the end is S_OK.
    if (cPins > left) return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

HRESULT CEnumPins::Reset() {
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    auto* pClone = new (std::nothrow) CEnumPins(m_pFilter, this);
    if (pClone == nullptr) return E_OUTOFMEMORY;
    // The query takes the clone's first reference, which becomes the caller's.
    return pClone->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(ppEnum));
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pClonedFrom)
    : CUnknown(L"CEnumMediaTypes", nullptr),
      m_pPin(pPin),
      m_Position(pClonedFrom != nullptr ? pClonedFrom->m_Position : 0),
      m_Version(pClonedFrom != nullptr ? pClonedFrom->m_Version : pPin->GetMediaTypeVersion()) {
    static_cast<IPin*>(m_pPin)->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { static_cast<IPin*>(m_pPin)->Release(); }

HRESULT CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumMediaTypes) {
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool CEnumMediaTypes::OutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

HRESULT CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    if (!FetchArgumentsValid(cMediaTypes, ppMediaTypes, pcFetched)) return E_POINTER;
    if (pcFetched != nullptr) *pcFetched = 0;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType mt;
        // The pin is asked by index until it answers something other than S_OK, which is how the
        // end of the list is found.
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
        auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        // Running out of memory looks like a short list: the types already stored stay with the
        // caller, and mt frees its own format block on leaving the loop.
        if (pmt == nullptr) break;
        // The new structure takes over the format block, which mt then no longer owns.
        *pmt = mt;
        mt.pbFormat = nullptr;
        mt.cbFormat = 0;
        // Both pointers now live in *pmt, so mt's destructor must find neither of them.
        mt.pUnk = nullptr;
        ++m_Position;
        ppMediaTypes[fetched++] = pmt;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    if (cMediaTypes == 0) return S_OK;
    // Keeps the sum below within int, since m_Position + cMediaTypes can then be at most INT_MAX.
    if (cMediaTypes > static_cast<ULONG>(INT_MAX - m_Position)) return S_FALSE;
    // Skipping is allowed only as far as the types go.
    const int last = m_Position + static_cast<int>(cMediaTypes) - 1;
    CMediaType mt;
    // Only the last skipped type is probed. From position 2, skipping 3 asks for type 4 and moves
    // to 5; if type 4 does not exist, the position stays 2.
    if (m_pPin->GetMediaType(last, &mt) != S_OK) return S_FALSE;
    m_Position = last + 1;
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
    m_Version = m_pPin->GetMediaTypeVersion();
    m_Position = 0;
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    auto* pClone = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    if (pClone == nullptr) return E_OUTOFMEMORY;
    return pClone->NonDelegatingQueryInterface(IID_IEnumMediaTypes,
                                               reinterpret_cast<void**>(ppEnum));
}
