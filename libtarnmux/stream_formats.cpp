/*
 * Reads a stream's format from header bytes in memory with the parsers that tarnmux uses for its
 * own input. The caller's format is written only on success, after every check has passed.
 */
#include "libtarnmux/stream_formats.h"

#include <cstring>

#include "muxing/graph/mux_input.h"
#include "muxing/parsers/byte_source.h"

namespace tarn::libtarnmux {

using namespace tarn::tarnmux;

namespace {

// A sequence header with its quantiser matrices and an extension behind it fit many times over.
constexpr size_t kHeaderWindowBytes = 64 * 1024;

}  // namespace

HRESULT VideoFormatFromHeader(const BYTE* pData, size_t cb, Mpeg1VideoFormat* pFormat,
                              std::string* pReason) {
    CMemoryByteSource source(pData, cb);
    CMpeg1VideoParser parser(&source, kHeaderWindowBytes);
    const HRESULT hr = parser.Open();
    if (FAILED(hr)) {
        *pReason = parser.Error().Text();
        return hr;
    }
    *pFormat = parser.Format();
    return S_OK;
}

HRESULT AudioFormatFromHeader(const BYTE* pData, size_t cb, MpegAudioFormat* pFormat,
                              std::string* pReason) {
    MpegAudioHeader header;
    // The length is tested first, because ParseAudioHeader is given no size and could read past a
    // short buffer.
    if (cb < kAudioHeaderBytes || !ParseAudioHeader(pData, &header)) {
        *pReason = "not an MPEG audio frame header: it needs frame sync and a valid version, "
                   "layer, bit rate and sample rate";
        return VFW_E_INVALID_FILE_FORMAT;
    }
    if (header.FreeFormat()) {
        // The parser words the refusal as tarnmux reports it.
        CMemoryByteSource source(pData, cb);
        CMpegAudioParser parser(&source);
        const HRESULT hr = parser.Open();
        *pReason = parser.Error().Text();
        // A free-format stream is refused here even if the parser opens it, so a success code is
        // replaced by a failure.
        return FAILED(hr) ? hr : VFW_E_UNSUPPORTED_STREAM;
    }
    // Checked before the format is filled, so a refused rate leaves it untouched.
    if (!AudioRateAccepted(header.uSampleRate, pReason)) return VFW_E_TYPE_NOT_ACCEPTED;
    pFormat->header = header;
    // The raw header bytes are kept beside the parsed fields; the check above made sure that many
    // are there.
    std::memcpy(pFormat->rgbHeader, pData, kAudioHeaderBytes);
    return S_OK;
}

}  // namespace tarn::libtarnmux
