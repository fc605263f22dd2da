#include "libtarnmux/mux_stream.h"

#include <algorithm>

#include "apps/tarnmux/parsers/encoder_header_frame.h"
#include "apps/tarnmux/parsers/mpeg1_slice_walk.h"

namespace tarn::libtarnmux {

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
}  // namespace

std::string CMuxStream::LastPictureCutWarning() const {
    const ULONG uTotal = ((m_setup.uWidth + 15) / 16) * m_setup.uRows;
    const ULONG uWhole = m_uLastPictureWhole.load();
    if (!m_setup.bVideo || Frames() == 0 || uWhole >= uTotal) return {};
    return "warning: the last picture (number " + std::to_string(Frames()) +
           ") is cut short: it ends after macroblock " + std::to_string(uWhole) + " of " +
           std::to_string(uTotal) + "; its bytes were kept";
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
    if (m_setup.bVideo) {
        // A picture whose walk cannot tell is taken for whole: no word on a guess.
        const std::optional<unsigned long> uWhole =
            tarnmux::WholeMacroblocks(pData, cb, m_setup.uWidth);
        m_uLastPictureWhole.store(uWhole ? static_cast<ULONG>(*uWhole) : ~ULONG{0});
    }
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
