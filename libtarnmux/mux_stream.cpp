#include "libtarnmux/mux_stream.h"

#include <string.h>

#include <algorithm>

#include "apps/tarnmux/parsers/encoder_header_frame.h"

namespace tarn::libtarnmux {

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr size_t kMinSliceTail = 4096;
constexpr BYTE kFirstSliceCode = 0x01;
constexpr BYTE kLastSliceCode = 0xAF;

// The vertical position of the picture's last slice, looking back from its end past a
// sequence end code or stuffing. Only the tail where the last macroblock row lies is looked at
// (twice a row's share of the bytes, at least 4 KiB), since every picture passes here; a last
// slice further back is taken for a whole picture (uRows), so no cut is told on a guess.
ULONG LastSliceRow(const BYTE* pData, size_t cb, ULONG uRows) {
    const size_t cbTail = std::min(cb, std::max<size_t>(kMinSliceTail, 2 * cb / std::max<ULONG>(uRows, 1)));
    const BYTE* pTail = pData + (cb - cbTail);
    size_t cbLeft = cbTail;
    while (cbLeft >= 3) {
        // The 01 of a 00 00 01 prefix whose code byte is in the picture.
        const void* pOne = memrchr(pTail + 2, 1, cbLeft - 2);
        if (pOne == nullptr) break;
        const size_t i = static_cast<size_t>(static_cast<const BYTE*>(pOne) - pTail);
        cbLeft = i;
        if (pTail[i - 1] != 0 || pTail[i - 2] != 0 || i + 1 >= cbTail) continue;
        const BYTE code = pTail[i + 1];
        if (code >= kFirstSliceCode && code <= kLastSliceCode) return code;
    }
    return uRows;
}

}  // namespace

std::string CMuxStream::LastPictureCutWarning() const {
    const ULONG uRow = m_uLastSliceRow.load();
    if (!m_setup.bVideo || Frames() == 0 || uRow >= m_setup.uRows) return {};
    return "warning: the last picture (number " + std::to_string(Frames()) +
           ") is cut short: its slices stop at macroblock row " + std::to_string(uRow) + " of " +
           std::to_string(m_setup.uRows) + "; its bytes were kept";
}

bool CMuxStream::IsEncoderHeaderFrame(const BYTE* pData, size_t cb,
                                      const tarnmux::MpegAudioHeader& header,
                                      std::string* pWarning) const {
    if (Frames() != 0 || header.uLayer != 3 || cb < header.cbFrame) return false;
    const char* pszTag = tarnmux::EncoderHeaderTag(pData, header);
    if (pszTag == nullptr) return false;
    *pWarning = std::string("the encoder's ") + pszTag + " header frame (" + std::to_string(cb) +
                " bytes) was skipped: it holds no audio";
    return true;
}

HRESULT CMuxStream::Write(const BYTE* pData, size_t cb, int64_t llPtsNs, int64_t llDtsNs,
                          bool bSync, FRAME_OUTCOME* pOutcome) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnded.load()) return S_FALSE;
    PICTURE_FACTS picture;
    const PICTURE_FACTS* pPicture = nullptr;
    if (m_setup.bVideo) {
        if (!ReadPicture(pData, cb, &picture, &pOutcome->words)) {
            pOutcome->refusal = TARN_MUX_E_ARGUMENT;
            return S_OK;
        }
        pPicture = &picture;
    } else {
        tarnmux::MpegAudioHeader header;
        if (!ReadAudioFrame(pData, cb, m_setup.audio, &header, &pOutcome->words)) {
            pOutcome->refusal = TARN_MUX_E_ARGUMENT;
            return S_OK;
        }
        if (IsEncoderHeaderFrame(pData, cb, header, &pOutcome->warning)) return S_OK;
    }
    FRAME_TIMES times;
    if (!m_clock.Time(llPtsNs, llDtsNs, pPicture, &times, &pOutcome->words)) {
        pOutcome->refusal = TARN_MUX_E_ARGUMENT;
        return S_OK;
    }
    PUSHED_FRAME frame;
    frame.pData = pData;
    frame.cbData = cb;
    frame.bTimeValid = times.bTimed;
    frame.rtStart = times.llPtsNs / kNanosecondsPerUnit;
    frame.rtStop = times.bTimed ? m_setup.grid.StopAfter(frame.rtStart) : 0;
    frame.bDecodeTimeValid = times.bDecodeTimed;
    frame.rtDecode = times.llDtsNs / kNanosecondsPerUnit;
    frame.bSyncPoint = bSync;
    const HRESULT hr = m_pSource->Pin()->DeliverFrame(frame);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    m_clock.Count(times, pPicture);
    if (m_setup.bVideo) m_uLastSliceRow.store(LastSliceRow(pData, cb, m_setup.uRows));
    m_nFrames.fetch_add(1, std::memory_order_relaxed);
    m_cbBytes.fetch_add(cb, std::memory_order_relaxed);
    if (times.bTimed && frame.rtStop > m_rtDuration.load(std::memory_order_relaxed)) {
        m_rtDuration.store(frame.rtStop, std::memory_order_relaxed);
    }
    return S_OK;
}

HRESULT CMuxStream::End() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnded.exchange(true)) return S_FALSE;
    return m_pSource->Pin()->DeliverEndOfStream();
}

}  // namespace tarn::libtarnmux
