// The media types the MPEG-1 multiplexer takes on its inputs and gives on its output.
#pragma once

#include "platform/dshow/strmbase/media_type_object.h"
#include "platform/win32/result_codes.h"

// Lowest sample rate accepted in a FORMAT_WaveFormatEx block.
constexpr DWORD kMpeg1MinAudioSampleRate = 16000;

// S_OK for MPEG-1 video, MPEG audio (MPEG-1 subtypes, or any subtype with layer-3 format tag
// 85) and line-21 data; S_FALSE for anything else. A FORMAT_WaveFormatEx block must hold
// wFormatTag and nSamplesPerSec and carry a rate of at least 16000 Hz.
HRESULT CheckMpeg1InputType(const CMediaType* pmt);

// S_OK only for MEDIATYPE_Stream / MEDIASUBTYPE_MPEG1System.
HRESULT CheckMpeg1OutputType(const CMediaType* pmt);

// The one output type offered: fixed-size samples of 1 byte, the system stream type, no format.
void SetMpeg1OutputType(CMediaType* pmt);
