// The media types the sources offer: MPEG-1 video with its sequence header, MPEG audio layers I
// and II in an MPEG1WAVEFORMAT, layer III in an MPEGLAYER3WAVEFORMAT.
#pragma once

#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/mpeg_audio_parser.h"
#include "platform/dshow/strmbase/media_type_object.h"

namespace tarn::tarnmux {

// MEDIATYPE_Video / MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo. E_OUTOFMEMORY when the format
// block cannot be had.
HRESULT BuildMpeg1VideoType(const Mpeg1VideoFormat& format, CMediaType* pmt);

// MEDIATYPE_Audio with FORMAT_WaveFormatEx: MEDIASUBTYPE_MPEG1AudioPayload for layers I and II,
// MEDIASUBTYPE_MP3 for layer III.
HRESULT BuildMpegAudioType(const MpegAudioFormat& format, CMediaType* pmt);

}  // namespace tarn::tarnmux
