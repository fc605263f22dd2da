/*
 * Holds the state of one reusable media buffer and passes it between the allocator and its users.
 * PrepareForUse resets the sample and gives it one reference; the last Release returns it through
 * ReleaseBuffer. The single setters and SetProperties write the same fields, and m_dwFlags tells
 * which of them count: a time or a media type is valid only while its flag is set. The fields
 * other than the reference count have no lock, so users must not change a sample concurrently.
 */
#include "platform/dshow/strmbase/media_sample.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/dshow/strmbase/allocator.h"
#include "platform/dshow/strmbase/media_type_object.h"

CMediaSample::CMediaSample(CBaseAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer)
    : m_pAllocator(pAllocator), m_pBuffer(pBuffer), m_cbBuffer(cbBuffer), m_lActual(cbBuffer) {}

CMediaSample::~CMediaSample() { ClearMediaType(); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
        *ppv = static_cast<IMediaSample2*>(this);
        // The new reference postpones the return to the allocator, not a deletion.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(m_cRef.fetch_add(1) + 1); }

ULONG CMediaSample::Release() {
    // The atomic result decides who was last, so exactly one caller sees 0 and returns the sample.
    const LONG remaining = m_cRef.fetch_sub(1) - 1;
    if (remaining != 0) return static_cast<ULONG>(remaining);
    // The allocator may hand the sample out again (or destroy it) at once: touch nothing after.
    m_pAllocator->ReleaseBuffer(this);
    return 0;
}

void CMediaSample::PrepareForUse() {
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    m_bMediaTimeValid = false;
    // Until a producer says otherwise, the whole buffer counts as data.
    m_lActual = m_cbBuffer;
    ClearMediaType();
    // The count is 0 while the sample is with the allocator; it is set last, once the old state is
    // gone.
    m_cRef.store(1);
}

void CMediaSample::SetFlag(DWORD flag, BOOL bSet) {
    if (bSet) {
        m_dwFlags |= flag;
    } else {
        m_dwFlags &= ~flag;
    }
}

// Pointer and flag go together, so a freed type is never announced as a change.
void CMediaSample::ClearMediaType() {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    // m_Start and m_End keep old values after a reset, so the flag must be tested before they are
    // read.
    if ((m_dwFlags & AM_SAMPLE_TIMEVALID) == 0) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    if ((m_dwFlags & AM_SAMPLE_STOPVALID) == 0) {
        // The last tick of the range has no later one: saturate instead of overflowing.
        *pTimeEnd = m_Start == std::numeric_limits<REFERENCE_TIME>::max() ? m_Start : m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr) {
        // A stop time means nothing without a start, so both flags fall.
        m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd == nullptr) {
        m_dwFlags &= ~AM_SAMPLE_STOPVALID;
    } else {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() {
    return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) != 0 ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    SetFlag(AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) != 0 ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetPreroll(BOOL bIsPreroll) {
    SetFlag(AM_SAMPLE_PREROLL, bIsPreroll);
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG length) {
    // Both limits are allowed: a 4096-byte buffer takes 0 and 4096 but refuses 4097, leaving the
    // old length.
    if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr) return E_POINTER;
    *ppMediaType = nullptr;
    if ((m_dwFlags & AM_SAMPLE_TYPECHANGED) == 0 || m_pMediaType == nullptr) return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // Our own copy handed back (through GetProperties) is already in place.
    if (pMediaType != nullptr && pMediaType == m_pMediaType) return S_OK;
    // The old type goes before the new copy is made, so running out of memory leaves the sample
    // with no type and the flag clear.
    ClearMediaType();
    if (pMediaType == nullptr) return S_OK;
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == nullptr) return E_OUTOFMEMORY;
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    SetFlag(AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_bMediaTimeValid = false;
        return S_OK;
    }
    // Unlike SetTime, a media time needs both ends; a missing end leaves the earlier values
    // untouched.
    if (pTimeEnd == nullptr) return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_bMediaTimeValid = true;
    return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    // Asking for no bytes succeeds even with a null pointer, so this test comes before the pointer
    // test.
    if (cbProperties == 0) return S_OK;
    if (pbProperties == nullptr) return E_POINTER;
    if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props{};
    props.cbData = cbProperties;
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.dwSampleFlags = m_dwFlags;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    // Lends the sample's own pointer, not a copy: it must not be freed and lasts only until the
    // type is changed or cleared.
    props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) != 0 ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    // A smaller size gets just the leading fields, and cbData states how many bytes were filled.
    std::memcpy(pbProperties, &props, cbProperties);
    return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    // The fields up to and including dwStreamId must be given; the buffer cannot change.
    constexpr DWORD kRequired = offsetof(AM_SAMPLE2_PROPERTIES, pMediaType);
    if (pbProperties == nullptr) return E_POINTER;
    if (cbProperties < kRequired || cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) {
        return E_INVALIDARG;
    }
    AM_SAMPLE2_PROPERTIES props{};
    // Fields beyond cbProperties stay zero from the initialisation, so a short structure never
    // reads past the caller's data.
    std::memcpy(&props, pbProperties, cbProperties);
    if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    // The buffer pointer is looked at only if the caller's size covers it. Null or the present
    // buffer passes, so properties read with GetProperties can be changed and written back.
    if (cbProperties >= offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer) + sizeof(props.pbBuffer) &&
        props.pbBuffer != nullptr && props.pbBuffer != m_pBuffer) {
        return E_INVALIDARG;
    }
    // A type counts as given only when the size covers the pointer and the flag announces it;
    // otherwise the present type is removed below.
    const bool typeGiven =
        cbProperties >= offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(props.pMediaType) &&
        (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
    if (typeGiven && props.pMediaType != m_pMediaType) {
        // Runs before the plain fields are stored because it can fail; times, length and stream id
        // are then still the old ones.
        const HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr)) return hr;
    }
    // Read after SetMediaType, so it says whether a type is really held. If the caller sets the
    // flag with a null pointer, it is 0 and the flag is not taken over.
    const DWORD typeFlag = m_dwFlags & AM_SAMPLE_TYPECHANGED;
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    m_dwFlags = (props.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (typeGiven ? typeFlag : 0);
    // Frees a type left from before, whose flag the line above has just dropped.
    if (!typeGiven) ClearMediaType();
    m_lActual = props.lActual;
    // Times are stored whether or not their flags are set; GetTime goes by the flags.
    m_Start = props.tStart;
    m_End = props.tStop;
    m_dwStreamId = props.dwStreamId;
    return S_OK;
}
