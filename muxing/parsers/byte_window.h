// A window over a byte source, filled in large blocks: parsers look ahead in it and consume
// from its front.
#pragma once

#include <cstddef>

#include "muxing/parsers/byte_source.h"
#include "muxing/parsers/page_aligned_bytes.h"

namespace tarn::tarnmux {

class CByteWindow {
public:
    static constexpr size_t kDefaultCapacity = size_t{1} << 20;

    // llOffset: the stream offset of the source's first byte.
    explicit CByteWindow(IByteSource* pSource, size_t cbCapacity = kDefaultCapacity,
                         LONGLONG llOffset = 0)
        : m_pSource(pSource),
          m_cbCapacity(cbCapacity),
          m_cbBegin(static_cast<size_t>(llOffset) % kPageBytes),
          m_cbEnd(m_cbBegin),
          m_llOffset(llOffset) {}

    // Allocates the block; E_OUTOFMEMORY when that fails.
    HRESULT Init();

    // Reads until at least cb bytes (at most the capacity) are available or the source ends.
    HRESULT Ensure(size_t cb);
    // Moves the unconsumed bytes to the front and reads whatever fits behind them.
    // *pbGrew is false when nothing more came: the source ended or the window is full.
    HRESULT ReadMore(bool* pbGrew);
    // Consumes cb bytes, reading on when fewer are available (skipping a large tag).
    HRESULT Skip(LONGLONG cb);

    const BYTE* Data() const { return m_pBuffer.get() + m_cbBegin; }
    // The errno behind the source's last failed read, 0 when none.
    int SourceErrno() const { return m_pSource->LastErrno(); }
    size_t Available() const { return m_cbEnd - m_cbBegin; }
    void Consume(size_t cb) {
        m_cbBegin += cb;
        m_llOffset += static_cast<LONGLONG>(cb);
    }
    // Stream offset of Data()[0].
    LONGLONG Offset() const { return m_llOffset; }
    bool SourceEnded() const { return m_bEnded; }
    bool Full() const { return Available() == m_cbCapacity; }
    size_t Capacity() const { return m_cbCapacity; }

private:
    // Fewer bytes than this behind the window's end make the window move to the front.
    static constexpr size_t kMinReadBytes = 64 * 1024;

    IByteSource* m_pSource;
    size_t m_cbCapacity;
    // The capacity and one page more: room to keep each byte at its offset's place in a page.
    PageAlignedBytes m_pBuffer;
    size_t m_cbBegin;
    size_t m_cbEnd;
    LONGLONG m_llOffset;
    bool m_bEnded = false;
};

}  // namespace tarn::tarnmux
