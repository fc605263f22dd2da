// One stream of a mux: its push source, how its frames are checked and timed, and its figures.
// Writes to one stream are serialised by its own lock; the figures can be read from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "muxing/graph/com_ref.h"
#include "muxing/parsers/mpeg1_slice_walk.h"
#include "muxing/parsers/mpeg_audio_header.h"
#include "libtarnmux/frame_grid.h"
#include "libtarnmux/include/tarn/mux.h"
#include "libtarnmux/push_source.h"
#include "libtarnmux/stream_clock.h"

namespace tarn::libtarnmux {

// What became of a frame besides its delivery: a refusal (the frame was not written), or a
// warning about it.
struct FRAME_OUTCOME {
    tarn_mux_result refusal = TARN_MUX_OK;
    std::string words;
    std::string warning;
};

// What a stream is, as its first header said.
struct STREAM_SETUP {
    bool bVideo = false;
    CFrameGrid grid{1, 1, 1};
    size_t cbMaxFrame = 0;
    // Video: size, macroblock rows and frame rate. Audio: the first frame's header.
    ULONG uBitRate = 0;
    ULONG uWidth = 0;
    ULONG uHeight = 0;
    ULONG uRows = 0;
    ULONG uFrameRateNum = 0;
    ULONG uFrameRateDen = 1;
    tarnmux::MpegAudioHeader audio;
};

class CMuxStream {
public:
    CMuxStream(tarnmux::TComRef<CPushSourceFilter> pSource, const STREAM_SETUP& setup)
        : m_pSource(std::move(pSource)),
          m_Setup(setup),
          m_Clock(setup.bVideo ? CStreamClock(setup.uFrameRateNum, setup.uFrameRateDen)
                               : CStreamClock()) {}

    CPushSourceFilter* Source() const { return m_pSource.Get(); }
    bool IsVideo() const { return m_Setup.bVideo; }
    size_t MaxFrameBytes() const { return m_Setup.cbMaxFrame; }
    const STREAM_SETUP& Setup() const { return m_Setup; }

    // Checks, times and delivers one frame (times in ns or TARN_MUX_NO_TIME) and counts it; a
    // refused frame is told in *pOutcome and changes nothing. S_FALSE once the stream has ended.
    HRESULT Write(const BYTE* pData, size_t cb, int64_t llPtsNs, int64_t llDtsNs, bool bSync,
                  FRAME_OUTCOME* pOutcome);
    // Delivers end of stream once; S_FALSE when it was delivered already.
    HRESULT End();
    bool Ended() const { return m_bEnded.load(); }

    ULONGLONG Frames() const { return m_nFrames.load(std::memory_order_relaxed); }
    ULONGLONG Bytes() const { return m_cbBytes.load(std::memory_order_relaxed); }
    REFERENCE_TIME Duration() const { return m_rtDuration.load(std::memory_order_relaxed); }
    // tarnmux's warning when the last picture's macroblocks stop short of its last one
    // ("the last picture (number 12) is cut short: ..."); empty otherwise.
    std::string LastPictureCutWarning();

private:
    // True when the frame is a Layer III encoder's header frame at the stream's start, which
    // tarnmux's source leaves out; *pWarning says so in its words.
    bool IsEncoderHeaderFrame(const BYTE* pData, size_t cb, const tarnmux::MpegAudioHeader& header,
                              std::string* pWarning) const;

    tarnmux::TComRef<CPushSourceFilter> m_pSource;
    const STREAM_SETUP m_Setup;
    // Under m_Mutex.
    CStreamClock m_Clock;
    std::mutex m_Mutex;
    // Keeps what tells whether the last picture is whole: its coding and its last slice, whose
    // macroblocks are walked only at the end (a walk of every picture would slow every write).
    void KeepLastSlice(const BYTE* pData, size_t cb, const PICTURE_FACTS& picture);

    // Under m_Mutex: the last picture's coding (none when it cannot be told) and last slice.
    std::optional<tarnmux::PICTURE_CODING> m_LastCoding;
    std::vector<BYTE> m_LastSlice;
    std::atomic<bool> m_bEnded{false};
    std::atomic<ULONGLONG> m_nFrames{0};
    std::atomic<ULONGLONG> m_cbBytes{0};
    std::atomic<REFERENCE_TIME> m_rtDuration{0};
};

}  // namespace tarn::libtarnmux
