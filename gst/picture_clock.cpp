#include "gst/picture_clock.h"

#include <limits>

namespace tarn::gst {

namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kGopStartCode = 0xB8;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

size_t FindStartCode(const uint8_t* pData, size_t cbData, size_t iFrom, uint8_t uCode) {
    for (size_t i = iFrom; i + 4 <= cbData; ++i) {
        if (pData[i] == 0 && pData[i + 1] == 0 && pData[i + 2] == 1 && pData[i + 3] == uCode) {
            return i;
        }
    }
    return cbData;
}

bool Mpeg1FrameRate(unsigned uCode, uint32_t* puNum, uint32_t* puDen) {
    static constexpr uint32_t kRates[][2] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                             {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    if (uCode < 1 || uCode > 8) return false;
    *puNum = kRates[uCode - 1][0];
    *puDen = kRates[uCode - 1][1];
    return true;
}

void CPictureClock::SetRate(uint32_t uRateNum, uint32_t uRateDen) {
    m_uRateNum = uRateNum;
    m_uRateDen = uRateDen == 0 ? 1 : uRateDen;
}

int64_t CPictureClock::IndexTime(int64_t llIndex) const {
    // Whole seconds first: llIndex x den x 10^9 would overflow after some hours at high rates.
    const int64_t llWhole = llIndex / m_uRateNum;
    const int64_t llRest = llIndex % m_uRateNum;
    return llWhole * m_uRateDen * kNanosecondsPerSecond +
           llRest * m_uRateDen * kNanosecondsPerSecond / m_uRateNum;
}

int64_t CPictureClock::PresentationTime(const uint8_t* pData, size_t cbData, int64_t llDecodeNs) {
    const size_t iPicture = FindStartCode(pData, cbData, 0, kPictureStartCode);
    // A GOP header comes before its first picture's header: the bytes in front are enough.
    const size_t cbFront = iPicture < cbData ? iPicture + 3 : cbData;
    if (FindStartCode(pData, cbFront, 0, kGopStartCode) < cbFront) {
        m_llPicturesBeforeGop = m_llPictures;
    }
    if (iPicture + 6 > cbData) return -1;
    const int64_t llDecodeIndex = m_llPictures++;
    if (!HasRate() || llDecodeNs < 0) return -1;
    const unsigned uTemporalReference =
        (unsigned{pData[iPicture + 4]} << 2) | (unsigned{pData[iPicture + 5]} >> 6);
    const int64_t llDisplayIndex = m_llPicturesBeforeGop + uTemporalReference;
    // From the picture's own decoding time, so that a live source's clock is followed.
    m_llLastOffset = llDecodeNs - IndexTime(llDecodeIndex);
    const int64_t llPts = m_llLastOffset + IndexTime(llDisplayIndex);
    return llPts < 0 ? -1 : llPts;
}

}  // namespace tarn::gst
