// Growable text on the process heap: a buffer that one module fills can be grown, emptied and
// freed by another module of the process. No lock of its own; its users hold one.
#pragma once

#include "platform/win32/types.h"

class CTraceTextBuffer {
public:
    CTraceTextBuffer() = default;
    ~CTraceTextBuffer();
    CTraceTextBuffer(const CTraceTextBuffer&) = delete;
    CTraceTextBuffer& operator=(const CTraceTextBuffer&) = delete;

    // The object itself on the process heap; null when that fails.
    static CTraceTextBuffer* Create();
    // Destroys an object made by Create; null is accepted.
    static void Destroy(CTraceTextBuffer* buffer);

    // Copies text, turning every lone line feed or carriage return into a carriage return and
    // line feed pair. E_OUTOFMEMORY, with the content unchanged, when the block cannot grow.
    HRESULT AppendNormalisingLineEnds(const char* text);
    void Swap(CTraceTextBuffer& other);
    void Clear();

    const BYTE* Data() const { return m_pData; }
    DWORD Size() const { return m_dwSize; }

private:
    bool Reserve(DWORD capacity);

    BYTE* m_pData = nullptr;
    DWORD m_dwSize = 0;
    DWORD m_dwCapacity = 0;
};
