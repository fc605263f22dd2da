/*
 * Collects text in one heap block that grows by doubling up to 64 MiB, and normalises line ends on
 * the way in. An append reserves the worst case before it writes, so a failure leaves size and
 * content as they were. The size stays within the capacity and the capacity within the bound,
 * which the size arithmetic relies on. Swap exchanges whole blocks without copying text.
 */
#include "trace/trace_text_buffer.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/win32/heap.h"
#include "platform/win32/result_codes.h"

namespace {

// Text waiting for the file beyond this is dropped: a file that cannot be written for a long
// time must not take the process's memory with it.
constexpr DWORD kMostPendingBytes = 64u << 20;
constexpr DWORD kFirstCapacity = 4096;

}  // namespace

CTraceTextBuffer::~CTraceTextBuffer() { Clear(); }

CTraceTextBuffer* CTraceTextBuffer::Create() {
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(CTraceTextBuffer));
    return memory == nullptr ? nullptr : new (memory) CTraceTextBuffer;
}

void CTraceTextBuffer::Destroy(CTraceTextBuffer* buffer) {
    if (buffer == nullptr) return;
    // The destructor frees the text block through the object's own pointer, so it runs before the
    // object's memory goes.
    buffer->~CTraceTextBuffer();
    HeapFree(GetProcessHeap(), 0, buffer);
}

bool CTraceTextBuffer::Reserve(DWORD capacity) {
    if (capacity <= m_dwCapacity) return true;
    if (capacity > kMostPendingBytes) return false;
    // Doubling keeps repeated appends from growing the block each time: a need of 10,000 goes
    // 4096, 8192, 16,384.
    DWORD grown = m_dwCapacity < kFirstCapacity ? kFirstCapacity : m_dwCapacity;
    while (grown < capacity) grown = grown > kMostPendingBytes / 2 ? kMostPendingBytes : grown * 2;
    void* block = m_pData == nullptr ? HeapAlloc(GetProcessHeap(), 0, grown)
                                     : HeapReAlloc(GetProcessHeap(), 0, m_pData, grown);
    // A failed HeapReAlloc leaves the old block valid, so the members stay as they are and the
    // text is kept.
    if (block == nullptr) return false;
    m_pData = static_cast<BYTE*>(block);
    m_dwCapacity = grown;
    return true;
}

HRESULT CTraceTextBuffer::AppendNormalisingLineEnds(const char* text) {
    const size_t length = std::strlen(text);
    // Every byte becomes at most two.
    if (length > (kMostPendingBytes - m_dwSize) / 2) return E_OUTOFMEMORY;
    if (!Reserve(m_dwSize + static_cast<DWORD>(length) * 2)) return E_OUTOFMEMORY;
    BYTE* out = m_pData + m_dwSize;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        // At the last character the next one is the terminator, so this read stays inside the
        // text.
        if (c == '\r' && text[i + 1] == '\n') {
            *out++ = '\r';
            *out++ = '\n';
            ++i;
        } else if (c == '\r' || c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = static_cast<BYTE>(c);
        }
    }
    m_dwSize = static_cast<DWORD>(out - m_pData);
    return S_OK;
}

void CTraceTextBuffer::Swap(CTraceTextBuffer& other) {
    std::swap(m_pData, other.m_pData);
    std::swap(m_dwSize, other.m_dwSize);
    std::swap(m_dwCapacity, other.m_dwCapacity);
}

void CTraceTextBuffer::Clear() {
    HeapFree(GetProcessHeap(), 0, m_pData);
    m_pData = nullptr;
    m_dwSize = 0;
    m_dwCapacity = 0;
}
