// One stream of a mux: its push source, how its frames are timed, and its figures. Writes to
// one stream are serialised by its own lock; the figures can be read from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "apps/tarnmux/mux/com_ref.h"
#include "libtarnmux/frame_grid.h"
#include "libtarnmux/push_source.h"

namespace tarn::libtarnmux {

class CMuxStream {
public:
    // uRows: a video stream's macroblock rows (0 for audio).
    CMuxStream(tarnmux::TComRef<CPushSourceFilter> pSource, bool bVideo, CFrameGrid grid,
               size_t cbMaxFrame, ULONG uRows)
        : m_pSource(std::move(pSource)),
          m_bVideo(bVideo),
          m_grid(grid),
          m_cbMaxFrame(cbMaxFrame),
          m_uRows(uRows) {}

    CPushSourceFilter* Source() const { return m_pSource.Get(); }
    bool IsVideo() const { return m_bVideo; }
    size_t MaxFrameBytes() const { return m_cbMaxFrame; }

    // Delivers one frame (rtStart in 100 ns units, when bTimed) and counts it. S_FALSE once
    // the stream has ended.
    HRESULT Write(const BYTE* pData, size_t cb, REFERENCE_TIME rtStart, bool bTimed, bool bSync);
    // Delivers end of stream once; S_FALSE when it was delivered already.
    HRESULT End();
    bool Ended() const { return m_bEnded.load(); }

    ULONGLONG Frames() const { return m_nFrames.load(std::memory_order_relaxed); }
    ULONGLONG Bytes() const { return m_cbBytes.load(std::memory_order_relaxed); }
    REFERENCE_TIME Duration() const { return m_rtDuration.load(std::memory_order_relaxed); }
    // tarnmux's warning when the last picture's slices stop short of its last macroblock row
    // ("the last picture (number 12) is cut short: ..."); empty otherwise.
    std::string LastPictureCutWarning() const;

private:
    tarnmux::TComRef<CPushSourceFilter> m_pSource;
    const bool m_bVideo;
    const CFrameGrid m_grid;
    const size_t m_cbMaxFrame;
    const ULONG m_uRows;
    // The vertical position of the last picture's last slice.
    std::atomic<ULONG> m_uLastSliceRow{0};
    std::mutex m_mutex;
    std::atomic<bool> m_bEnded{false};
    std::atomic<ULONGLONG> m_nFrames{0};
    std::atomic<ULONGLONG> m_cbBytes{0};
    std::atomic<REFERENCE_TIME> m_rtDuration{0};
};

}  // namespace tarn::libtarnmux
