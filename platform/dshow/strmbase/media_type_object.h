// CMediaType: an AM_MEDIA_TYPE that owns its format block, and the helpers that copy and free
// media types allocated with the COM task allocator.
#pragma once

#include "platform/dshow/media_type.h"

// Frees the format block (and releases pUnk); the structure itself stays.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees the format block and the structure, both from CoTaskMemAlloc. Accepts null.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into *pmtTarget, whose own format block is not freed first. On failure the
// target has no format block and the result is E_OUTOFMEMORY.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// A deep copy in task memory, or null when memory is short.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

class CMediaType : public AM_MEDIA_TYPE {
public:
    // Fixed-size samples of size 1, every GUID null, no format block.
    CMediaType();
    explicit CMediaType(const GUID* pMajorType);
    // Deep copies. A copy whose format block cannot be allocated has none; the variants with
    // phr report that as E_OUTOFMEMORY.
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    CMediaType& operator=(const CMediaType& mt);
    // Deep copy; E_OUTOFMEMORY leaves this type without a format block.
    HRESULT Set(const AM_MEDIA_TYPE& mt);

    bool operator==(const CMediaType& mt) const;
    bool operator!=(const CMediaType& mt) const { return !(*this == mt); }

    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* pType) { majortype = *pType; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* pType) { subtype = *pType; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pType) { formattype = *pType; }

    bool IsFixedSize() const { return bFixedSizeSamples != FALSE; }
    bool IsTemporalCompressed() const { return bTemporalCompression != FALSE; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG size);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies the block in; false when memory is short (the old block is then kept).
    bool SetFormat(const BYTE* pFormat, ULONG length);
    // A block of the given length, uninitialised; null when memory is short.
    BYTE* AllocFormatBuffer(ULONG length);
    // Keeps the leading bytes; null when memory is short (the old block is then kept).
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    // Back to the state of a new CMediaType.
    void InitMediaType();

    // A type with a null major type, subtype or (when there is no block) format type.
    bool IsPartiallySpecified() const;
    // True when every field that pPartial specifies equals ours.
    bool MatchesPartial(const CMediaType* pPartial) const;
};
