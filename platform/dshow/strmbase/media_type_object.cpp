/*
 * Manages AM_MEDIA_TYPE structures whose format block lives in COM task memory and whose pUnk is a
 * counted reference. CopyMediaType and FreeMediaType hold the ownership rules, and the create,
 * delete, constructor, destructor and assignment paths go through them. The CMediaType setters
 * replace the format block by allocating first and freeing afterwards, so a failed allocation
 * leaves the old block in place. Comparison comes in two forms: full equality, and matching
 * against a type in which null GUIDs act as wildcards.
 */
#include "platform/dshow/strmbase/media_type_object.h"

#include <cstring>

#include "platform/com/task_memory.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    // Length and pointer are cleared together, so a second call finds nothing to free; the
    // destructor and Set rely on that.
    if (mt.cbFormat != 0 || mt.pbFormat != nullptr) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// The target's old contents are overwritten without being freed, so raw memory is acceptable here,
// while a target that owns a block must be freed first, as Set does.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (pmtTarget == nullptr || pmtSource == nullptr) return E_POINTER;
    // Copying onto itself would replace the only pointer to the block with a new, unfilled one.
    if (pmtTarget == pmtSource) return S_OK;
    *pmtTarget = *pmtSource;
    // A length without a pointer, or a pointer without a length, is normalised to no block at all.
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != nullptr) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr) {
            pmtTarget->cbFormat = 0;
            // The structure copy brought pUnk over without a reference; clearing it keeps a later
            // FreeMediaType from releasing one that was never taken.
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk != nullptr) pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // Plain free is enough, since a failed copy leaves neither a block nor a counted pUnk
        // behind.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// The base must be zeroed before InitMediaType runs, because that starts by freeing whatever
// pbFormat and pUnk hold.
CMediaType::CMediaType() : AM_MEDIA_TYPE{} { InitMediaType(); }

CMediaType::CMediaType(const GUID* pMajorType) : CMediaType() { majortype = *pMajorType; }

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr) : AM_MEDIA_TYPE{} {
    const HRESULT hr = CopyMediaType(this, &mt);
    // *phr is written on failure only, so the caller must set it to a success code beforehand.
    if (FAILED(hr) && phr != nullptr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt) {
    Set(mt);
    return *this;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
    // Without this test the next line would free the very block that is to be copied.
    if (&mt == this) return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &mt);
}

// Sample size, the fixed-size and compression flags and pUnk take no part in equality.
bool CMediaType::operator==(const CMediaType& mt) const {
    return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
           cbFormat == mt.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

void CMediaType::SetVariableSize() {
    bFixedSizeSamples = FALSE;
    lSampleSize = 0;
}

bool CMediaType::SetFormat(const BYTE* pFormat, ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return true;
    }
    auto* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pBlock == nullptr) return false;
    // The old block is still alive here, so pFormat may point into it.
    std::memcpy(pBlock, pFormat, length);
    CoTaskMemFree(pbFormat);
    pbFormat = pBlock;
    cbFormat = length;
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    // A block of the same length is reused with its old bytes still in it.
    if (cbFormat == length && pbFormat != nullptr) return pbFormat;
    auto* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pBlock == nullptr) return nullptr;
    CoTaskMemFree(pbFormat);
    pbFormat = pBlock;
    cbFormat = length;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    auto* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pBlock == nullptr) return nullptr;
    if (pbFormat != nullptr) {
        // Copies the shorter of the two lengths: growing from 40 to 88 bytes keeps 40 and leaves
        // 48 uninitialised, shrinking from 88 to 40 keeps the first 40.
        std::memcpy(pBlock, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = pBlock;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
}

// A null format type counts as unspecified only while there is no block.
bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL ||
           (formattype == GUID_NULL && pbFormat == nullptr);
}

bool CMediaType::MatchesPartial(const CMediaType* pPartial) const {
    if (pPartial->majortype != GUID_NULL && majortype != pPartial->majortype) return false;
    if (pPartial->subtype != GUID_NULL && subtype != pPartial->subtype) return false;
    // The format block is compared only if pPartial names a format type. With just a major type
    // set there, any subtype and any block of ours match.
    if (pPartial->formattype != GUID_NULL) {
        if (formattype != pPartial->formattype) return false;
        if (cbFormat != pPartial->cbFormat) return false;
        if (cbFormat != 0 && std::memcmp(pbFormat, pPartial->pbFormat, cbFormat) != 0) {
            return false;
        }
    }
    return true;
}
