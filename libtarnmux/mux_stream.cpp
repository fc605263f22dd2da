/*
 * Takes one stream's frames from check to delivery. A write parses the frame as a picture or an
 * audio frame, has the clock time it, pushes it through the source's pin, and only then updates
 * the clock, the figures and the kept last slice. Ending the stream shares the same lock, so no
 * frame follows the end of stream. The kept slice later shows whether the last picture is
 * complete.
 */
#include "libtarnmux/mux_stream.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "muxing/parsers/encoder_header_frame.h"

namespace tarn::libtarnmux {

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr BYTE kFirstSliceCode = 0x01;
constexpr BYTE kLastSliceCode = 0xAF;

// Where the last slice start code at or after iFrom begins, looking back from the end (the
// last slice sits near it); cb when there is none.
size_t LastSliceStart(const BYTE* pData, size_t cb, size_t iFrom) {
    size_t cbLeft = cb;
    // At least one byte is left to search here, and a hit is at iFrom + 2 or later, so looking two
    // bytes back never goes before iFrom.
    while (cbLeft >= iFrom + 3) {
        // The 01 of a 00 00 01 prefix whose code byte is in the picture.
        const void* pOne = memrchr(pData + iFrom + 2, 1, cbLeft - iFrom - 2);
        if (pOne == nullptr) break;
        const size_t iOne = static_cast<size_t>(static_cast<const BYTE*>(pOne) - pData);
        // The next search ends before this 01, so the loop always finishes.
        cbLeft = iOne;
        if (pData[iOne - 1] != 0 || pData[iOne - 2] != 0 || iOne + 1 >= cb) continue;
        const BYTE code = pData[iOne + 1];
        if (code >= kFirstSliceCode && code <= kLastSliceCode) return iOne - 2;
    }
    return cb;
}

}  // namespace

void CMuxStream::KeepLastSlice(const BYTE* pData, size_t cb, const PICTURE_FACTS& picture) {
    m_LastCoding = tarnmux::ParsePictureCoding(pData + picture.iHeader, cb - picture.iHeader);
    // With no slice found this is cb, which leaves m_LastSlice empty and later counts as zero
    // whole macroblocks.
    const size_t iSlice = LastSliceStart(pData, cb, picture.iHeader + 4);
    try {
        m_LastSlice.assign(pData + iSlice, pData + cb);
    } catch (const std::bad_alloc&) {
        // Without the slice nothing can be told of the picture.
        m_LastCoding.reset();
        m_LastSlice.clear();
    }
}

std::string CMuxStream::LastPictureCutWarning() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Setup.bVideo || Frames() == 0 || !m_LastCoding) return {};
    // Rounded up to whole macroblocks: a width of 350 gives 22 columns, as 352 does.
    const ULONG uColumns = (m_Setup.uWidth + 15) / 16;
    ULONG uWhole = 0;
    if (!m_LastSlice.empty()) {
        const tarnmux::SLICE_WALK walk =
            tarnmux::WalkSlice(m_LastSlice.data(), m_LastSlice.size(), *m_LastCoding, uColumns);
        // A picture whose walk cannot tell is taken for whole: no word on a guess.
        if (walk.end == tarnmux::SliceEnd::Unreadable) return {};
        // Addresses count from 0: with 22 columns and 18 rows, a last address of 395 gives 396,
        // the full total, and no warning.
        uWhole = static_cast<ULONG>(walk.lLastAddress + 1);
    }
    const ULONG uTotal = uColumns * m_Setup.uRows;
    if (uWhole >= uTotal) return {};
    return "warning: the last picture (number " + std::to_string(Frames()) +
           ") is cut short: it ends after macroblock " + std::to_string(uWhole) + " of " +
           std::to_string(uTotal) + "; its bytes were kept";
}

bool CMuxStream::IsEncoderHeaderFrame(const BYTE* pData, size_t cb,
                                      const tarnmux::MpegAudioHeader& header,
                                      std::string* pWarning) const {
    // A skipped frame is not counted, so this test stays open until the first frame is delivered.
    if (Frames() != 0 || header.uLayer != 3 || cb < header.cbFrame) return false;
    const char* pszTag = tarnmux::EncoderHeaderTag(pData, header);
    if (pszTag == nullptr) return false;
    *pWarning = std::string("the encoder's ") + pszTag + " header frame (" + std::to_string(cb) +
                " bytes) was skipped: it holds no audio";
    return true;
}

// S_OK alone does not mean the frame was written: a refusal or a skipped header frame also returns
// it, told apart by pOutcome.
HRESULT CMuxStream::Write(const BYTE* pData, size_t cb, int64_t llPtsNs, int64_t llDtsNs,
                          bool bSync, FRAME_OUTCOME* pOutcome) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bEnded.load()) return S_FALSE;
    PICTURE_FACTS picture;
    const PICTURE_FACTS* pPicture = nullptr;
    if (m_Setup.bVideo) {
        if (!ReadPicture(pData, cb, &picture, &pOutcome->words)) {
            pOutcome->refusal = TARN_MUX_E_ARGUMENT;
            return S_OK;
        }
        pPicture = &picture;
    } else {
        tarnmux::MpegAudioHeader header;
        if (!ReadAudioFrame(pData, cb, m_Setup.audio, &header, &pOutcome->words)) {
            pOutcome->refusal = TARN_MUX_E_ARGUMENT;
            return S_OK;
        }
        if (IsEncoderHeaderFrame(pData, cb, header, &pOutcome->warning)) return S_OK;
    }
    FRAME_TIMES times;
    if (!m_Clock.Time(llPtsNs, llDtsNs, pPicture, &times, &pOutcome->words)) {
        pOutcome->refusal = TARN_MUX_E_ARGUMENT;
        return S_OK;
    }
    PUSHED_FRAME frame;
    frame.pData = pData;
    frame.cbData = cb;
    frame.bTimeValid = times.bTimed;
    // Whole 100 ns units, the remainder dropped: 40,000,000 ns becomes 400,000.
    frame.rtStart = times.llPtsNs / kNanosecondsPerUnit;
    frame.rtStop = times.bTimed ? m_Setup.grid.StopAfter(frame.rtStart) : 0;
    frame.bDecodeTimeValid = times.bDecodeTimed;
    frame.rtDecode = times.llDtsNs / kNanosecondsPerUnit;
    frame.bSyncPoint = bSync;
    const HRESULT hr = m_pSource->Pin()->DeliverFrame(frame);
    // Other success codes become E_FAIL, so S_FALSE from here keeps its one meaning, a stream
    // already ended.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    m_Clock.Count(times, pPicture);
    if (m_Setup.bVideo) KeepLastSlice(pData, cb, picture);
    m_nFrames.fetch_add(1, std::memory_order_relaxed);
    m_cbBytes.fetch_add(cb, std::memory_order_relaxed);
    // Keeps the latest stop, as frames may arrive out of presentation order. The separate load and
    // store are enough because m_Mutex admits one writer.
    if (times.bTimed && frame.rtStop > m_rtDuration.load(std::memory_order_relaxed)) {
        m_rtDuration.store(frame.rtStop, std::memory_order_relaxed);
    }
    return S_OK;
}

HRESULT CMuxStream::End() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Marked before delivery, so a failed end of stream is not sent again.
    if (m_bEnded.exchange(true)) return S_FALSE;
    return m_pSource->Pin()->DeliverEndOfStream();
}

}  // namespace tarn::libtarnmux
