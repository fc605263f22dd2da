// A stream's format from the bytes an application has at hand before its first write: the
// sequence header of a video stream, the first frame's header of an audio stream. Read by
// tarnmux's own parsers, so the same streams are refused with the same words.
#pragma once

#include <string>

#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"

namespace tarn::libtarnmux {

// VFW_E_UNSUPPORTED_STREAM or VFW_E_INVALID_FILE_FORMAT (with *pReason) for what cannot be
// muxed; E_OUTOFMEMORY.
HRESULT VideoFormatFromHeader(const BYTE* pData, size_t cb, tarnmux::Mpeg1VideoFormat* pFormat,
                              std::string* pReason);
// As above; VFW_E_TYPE_NOT_ACCEPTED for a sample rate the multiplexer refuses.
HRESULT AudioFormatFromHeader(const BYTE* pData, size_t cb, tarnmux::MpegAudioFormat* pFormat,
                              std::string* pReason);

}  // namespace tarn::libtarnmux
