#include "trace/trace_line_ends.h"

#include <cstring>

#include "platform/win32/result_codes.h"
#include "storage/buffers/growable_buffer.h"

namespace {

// Text waiting for the file beyond this is dropped: a file that cannot be written for a long
// time must not take the process's memory with it.
constexpr DWORD kMostPendingBytes = 64u << 20;
constexpr DWORD kFirstCapacity = 4096;

// Appending line by line must not copy the whole pending text each time.
bool ReserveGeometrically(CBaseBuffer* buffer, DWORD needed) {
    const DWORD capacity = static_cast<DWORD>(buffer->Capacity());
    if (needed <= capacity) return true;
    DWORD grown = capacity < kFirstCapacity ? kFirstCapacity : capacity;
    while (grown < needed) grown = grown > kMostPendingBytes / 2 ? kMostPendingBytes : grown * 2;
    return buffer->Reserve(grown);
}

}  // namespace

HRESULT AppendNormalisingLineEnds(CBaseBuffer* buffer, const char* text) {
    const size_t length = std::strlen(text);
    const DWORD used = buffer->Size();
    // Every byte becomes at most two.
    if (used > kMostPendingBytes || length > (kMostPendingBytes - used) / 2) return E_OUTOFMEMORY;
    const DWORD most = static_cast<DWORD>(length) * 2;
    BYTE* end = nullptr;
    if (!ReserveGeometrically(buffer, used + most) ||
        FAILED(buffer->Grow(static_cast<LONG>(most), &end))) {
        return E_OUTOFMEMORY;
    }
    BYTE* out = end;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
            if (c == '\r' && text[i + 1] == '\n') ++i;
        } else {
            *out++ = static_cast<BYTE>(c);
        }
    }
    return buffer->SetSize(used + static_cast<DWORD>(out - end));
}
