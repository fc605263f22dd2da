/*
 * Keeps one block per buffer and resizes it through the pair of heap functions that the subclass
 * constructor passes in. Append, Grow and Format work out the total size they need and leave the
 * resizing to Reserve. The used size never exceeds the capacity. To fill a buffer directly, call
 * Grow, write at the end of the used bytes, then count them with SetSize.
 */
#include "storage/buffers/growable_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/win32/heap.h"

namespace {

constexpr uint64_t kMaxCapacity = static_cast<uint64_t>(std::numeric_limits<LONG>::max());

void GeneralFree(void* block) { std::free(block); }
void* GeneralRealloc(void* block, size_t bytes) { return std::realloc(block, bytes); }

void ProcessHeapFree(void* block) {
    // A buffer that never allocated passes null here.
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
void* ProcessHeapRealloc(void* block, size_t bytes) {
    // Unlike realloc, HeapReAlloc needs an existing block, so the first allocation goes to
    // HeapAlloc.
    return block == nullptr ? HeapAlloc(GetProcessHeap(), 0, bytes)
                            : HeapReAlloc(GetProcessHeap(), 0, block, bytes);
}

}  // namespace

CBaseBuffer::~CBaseBuffer() { m_pfnFree(m_pData); }

void CBaseBuffer::Clear() {
    m_pfnFree(m_pData);
    m_pData = nullptr;
    m_cbSize = 0;
    m_cbCapacity = 0;
}

bool CBaseBuffer::Reserve(DWORD cb) {
    // A request for 0 bytes ends here, so the resize function never sees size zero.
    if (static_cast<uint64_t>(cb) <= static_cast<uint64_t>(m_cbCapacity)) return true;
    if (cb > kMaxCapacity) return false;
    // Kept apart from m_pData until checked: on failure the old block is still owned and its
    // contents remain valid.
    void* block = m_pfnRealloc(m_pData, cb);
    if (block == nullptr) return false;
    m_pData = static_cast<BYTE*>(block);
    m_cbCapacity = static_cast<LONG>(cb);
    return true;
}

HRESULT CBaseBuffer::Append(const void* pBytes, DWORD cb) {
    // Summed in 64 bits because a DWORD would wrap: 16 + 4294967290 would become 10 and pass the
    // limit check.
    const uint64_t needed = static_cast<uint64_t>(m_cbSize) + cb;
    if (needed > kMaxCapacity || !Reserve(static_cast<DWORD>(needed))) return E_OUTOFMEMORY;
    // pBytes must not point into this buffer, as Reserve may have moved the block. With cb 0 both
    // pointers may be null, so the copy is skipped.
    if (cb != 0) std::memcpy(m_pData + m_cbSize, pBytes, cb);
    m_cbSize = static_cast<DWORD>(needed);
    return S_OK;
}

HRESULT CBaseBuffer::Grow(LONG cb) {
    if (cb < 0) return E_INVALIDARG;
    const uint64_t needed = static_cast<uint64_t>(m_cbSize) + static_cast<uint64_t>(cb);
    if (needed > kMaxCapacity || !Reserve(static_cast<DWORD>(needed))) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CBaseBuffer::Grow(LONG cb, BYTE** ppEnd) {
    const HRESULT hr = Grow(cb);
    // Valid only until the block is next resized or released.
    if (SUCCEEDED(hr) && ppEnd != nullptr) *ppEnd = m_pData + m_cbSize;
    return hr;
}

HRESULT CBaseBuffer::Swap(CBaseBuffer* pOther) {
    if (pOther == nullptr) return E_POINTER;
    if (pOther->m_pfnFree != m_pfnFree || pOther->m_pfnRealloc != m_pfnRealloc) {
        return E_INVALIDARG;
    }
    std::swap(m_pData, pOther->m_pData);
    std::swap(m_cbSize, pOther->m_cbSize);
    std::swap(m_cbCapacity, pOther->m_cbCapacity);
    return S_OK;
}

HRESULT CBaseBuffer::Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // vsnprintf uses up its argument list, so measuring takes a copy and the writing pass keeps
    // the original.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);

    HRESULT hr = S_OK;
    // The old text is given up before the outcome is known, so a failure leaves size 0.
    m_cbSize = 0;
    if (length < 0) {
        hr = E_FAIL;
    } else if (static_cast<uint64_t>(length) + 1 > kMaxCapacity ||
               !Reserve(static_cast<DWORD>(length) + 1)) {
        hr = E_OUTOFMEMORY;
    } else {
        std::vsnprintf(reinterpret_cast<char*>(m_pData), static_cast<size_t>(length) + 1, format,
                       arguments);
        // For "abc" the length is 3, and both the room reserved and the size are 4.
        m_cbSize = static_cast<DWORD>(length) + 1;
    }
    va_end(arguments);
    return hr;
}

HRESULT CBaseBuffer::SetSize(DWORD cb) {
    if (static_cast<uint64_t>(cb) > static_cast<uint64_t>(m_cbCapacity)) return E_INVALIDARG;
    m_cbSize = cb;
    return S_OK;
}

CBuffer::CBuffer() : CBaseBuffer(GeneralFree, GeneralRealloc) {}

CHeapBuffer::CHeapBuffer() : CBaseBuffer(ProcessHeapFree, ProcessHeapRealloc) {}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor.
void* CHeapBuffer::operator new(size_t cb, const std::nothrow_t&) noexcept {
    return HeapAlloc(GetProcessHeap(), 0, cb);
}

void CHeapBuffer::operator delete(void* p) noexcept { ProcessHeapFree(p); }

// The form called if a constructor throws during new (std::nothrow).
void CHeapBuffer::operator delete(void* p, const std::nothrow_t&) noexcept { ProcessHeapFree(p); }
