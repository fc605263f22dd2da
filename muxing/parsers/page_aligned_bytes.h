// Byte buffers that start on a page: the kernel and glibc copy a page-aligned block several
// times slower into a buffer that starts a few bytes past the block's place in its page, so the
// parsers read into buffers whose place in a page they control.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

constexpr size_t kPageBytes = 4096;

struct PageAlignedDelete {
    void operator()(BYTE* p) const { ::operator delete[](p, std::align_val_t{kPageBytes}); }
};

using PageAlignedBytes = std::unique_ptr<BYTE[], PageAlignedDelete>;

// Null when the memory cannot be had.
inline PageAlignedBytes AllocatePageAligned(size_t cb) {
    return PageAlignedBytes(
        static_cast<BYTE*>(::operator new[](cb, std::align_val_t{kPageBytes}, std::nothrow)));
}

}  // namespace tarn::tarnmux
