// Counts the packs of an MPEG-1 system stream as its bytes go by, in pieces of any size, by
// walking its structure (pack headers, system header, packets with their lengths, end code):
// payload bytes that look like a start code are never taken for one.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace tarn::libtarnmux {

class CPackCounter {
public:
    void Feed(const BYTE* pData, size_t cb);
    ULONGLONG Packs() const { return m_nPacks; }

private:
    // Length of what follows the start code whose first bytes are in m_rgbHead.
    void BeginSkip();

    BYTE m_rgbHead[6] = {};
    size_t m_cbHead = 0;
    ULONGLONG m_cbSkip = 0;
    ULONGLONG m_nPacks = 0;
};

}  // namespace tarn::libtarnmux
