// Growable byte buffers. The subclass chooses the heap: CBuffer uses the general-purpose heap
// (the C library's), CHeapBuffer the process heap. A buffer grows to exactly the size asked
// for and shrinks only when cleared or destroyed. No lock: users hold their own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <new>

#include "platform/win32/result_codes.h"
#include "platform/win32/types.h"

class CBaseBuffer {
public:
    using FreeFunction = void (*)(void* block);
    // Allocates when block is null, else resizes it; null on failure, the block left as it was.
    using ReallocFunction = void* (*)(void* block, size_t bytes);

    CBaseBuffer(const CBaseBuffer&) = delete;
    CBaseBuffer& operator=(const CBaseBuffer&) = delete;
    virtual ~CBaseBuffer();

    // Releases the block: no data, size and capacity 0.
    virtual void Clear();
    // Makes the capacity at least cb by resizing the block to exactly cb bytes. False, with
    // nothing changed, when the block cannot grow or cb is beyond the capacity's range.
    virtual bool Reserve(DWORD cb);

    // E_OUTOFMEMORY when the block cannot grow to size + cb.
    HRESULT Append(const void* pBytes, DWORD cb);
    // Room for cb more bytes after the used ones; the size is not changed. E_INVALIDARG for a
    // negative cb, E_OUTOFMEMORY when the block cannot grow. The variant also gives the end of
    // the used bytes, where the room begins.
    HRESULT Grow(LONG cb);
    HRESULT Grow(LONG cb, BYTE** ppEnd);
    // Size 0; the block stays allocated.
    void Empty() { m_cbSize = 0; }
    // Exchanges contents with a buffer on the same heap (E_INVALIDARG for another heap, whose
    // functions could not release this block).
    HRESULT Swap(CBaseBuffer* pOther);
    // printf-style text replacing the content; the size counts the terminating zero. E_FAIL and
    // size 0 when the text cannot be formed, E_OUTOFMEMORY when it does not fit.
    HRESULT Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    BYTE* Data() const { return m_pData; }
    DWORD Size() const { return m_cbSize; }
    LONG Capacity() const { return m_cbCapacity; }
    // Counts bytes written into room made by Grow as used; E_INVALIDARG beyond the capacity.
    HRESULT SetSize(DWORD cb);

protected:
    CBaseBuffer(FreeFunction pfnFree, ReallocFunction pfnRealloc)
        : m_pfnFree(pfnFree), m_pfnRealloc(pfnRealloc) {}

private:
    BYTE* m_pData = nullptr;
    DWORD m_cbSize = 0;
    LONG m_cbCapacity = 0;
    FreeFunction m_pfnFree;
    ReallocFunction m_pfnRealloc;
};

class CBuffer : public CBaseBuffer {
public:
    CBuffer();
};

// Its memory and the object itself live on the process heap, so a buffer made by one module of
// the process can be grown and freed by another. Objects are made with new (std::nothrow).
class CHeapBuffer : public CBaseBuffer {
public:
    CHeapBuffer();

    static void* operator new(size_t cb, const std::nothrow_t&) noexcept;
    static void* operator new(size_t cb) = delete;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
};
