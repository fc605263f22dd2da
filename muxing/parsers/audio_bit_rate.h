// The bit rate of an MPEG audio stream over all its frames: the first frame's, or, when the
// frames' rates differ (VBR), their average, the bits of all frames over their duration.
#pragma once

#include "muxing/parsers/mpeg_audio_header.h"

namespace tarn::tarnmux {

class CAudioBitRate {
public:
    void Add(const MpegAudioHeader& frame) {
        if (m_nFrames++ == 0) {
            m_uFirst = frame.uBitRate;
        } else if (frame.uBitRate != m_uFirst) {
            m_bVariable = true;
        }
        m_llBits += ULONGLONG{frame.cbFrame} * 8;
        m_llSamples += frame.uSamplesPerFrame;
        m_uSampleRate = frame.uSampleRate;
    }
    bool Variable() const { return m_bVariable; }
    // Bits per second over all frames; 0 before the first.
    double Average() const {
        return m_llSamples == 0 ? 0 : double(m_llBits) * m_uSampleRate / double(m_llSamples);
    }

private:
    ULONGLONG m_nFrames = 0;
    ULONG m_uFirst = 0;
    bool m_bVariable = false;
    ULONGLONG m_llBits = 0;
    ULONGLONG m_llSamples = 0;
    ULONG m_uSampleRate = 0;
};

}  // namespace tarn::tarnmux
