// Presentation times of MPEG-1 pictures that come with a decoding time only (mpegvideoparse
// stamps DTS alone): the picture's place in display order is its GOP's first picture plus its
// temporal_reference, the rule tarnmux's video source follows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::gst {

class CPictureClock {
public:
    // The frame period as a rate: uRateNum / uRateDen pictures a second.
    void SetRate(uint32_t uRateNum, uint32_t uRateDen);
    bool HasRate() const { return m_uRateNum != 0; }

    // Takes one coded picture (with any sequence and GOP headers before it) in decode order and
    // gives its presentation time from its decoding time, in ns; -1 when it cannot be told (no
    // picture header, no rate).
    int64_t PresentationTime(const uint8_t* pData, size_t cbData, int64_t llDecodeNs);
    // The last timed picture's decoding time less the time of its place in coded order: the
    // clock's offset from a count that starts at 0.
    int64_t LastOffset() const { return m_llLastOffset; }

private:
    int64_t IndexTime(int64_t llIndex) const;

    uint32_t m_uRateNum = 0;
    uint32_t m_uRateDen = 1;
    int64_t m_llPictures = 0;           // pictures taken so far, in decode order
    int64_t m_llPicturesBeforeGop = 0;  // pictures before the latest GOP header
    int64_t m_llLastOffset = 0;
};

// The frame rate of a sequence header's frame_rate_code; false for a reserved code.
bool Mpeg1FrameRate(unsigned uCode, uint32_t* puNum, uint32_t* puDen);

// The offset of the first start code 00 00 01 xx at or after iFrom whose xx is uCode, or cbData.
size_t FindStartCode(const uint8_t* pData, size_t cbData, size_t iFrom, uint8_t uCode);

}  // namespace tarn::gst
