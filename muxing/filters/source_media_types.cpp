/*
 * Parsed MPEG headers are turned into complete DirectShow media types, each with its format block.
 * The video builder lays out one block with the sequence header at its tail. The audio builder
 * sets the common parts, then chooses by layer one of two wave formats, which share FillWaveFormat
 * for their leading fields.
 */
#include "muxing/filters/source_media_types.h"

#include <cstring>

#include "platform/dshow/audio_formats.h"
#include "platform/dshow/media_guids.h"
#include "platform/dshow/video_formats.h"

namespace tarn::tarnmux {

namespace {

constexpr LONGLONG kUnitsPerSecond = 10'000'000;

// Layer I frames grow by 4-byte slots, the other layers by single bytes.
ULONG SlotBytes(const MpegAudioHeader& header) { return header.uLayer == 1 ? 4 : 1; }

// A frame without its padding slot.
ULONG UnpaddedFrameBytes(const MpegAudioHeader& header) {
    // cbFrame counts the padding slot: a padded Layer III frame of 418 bytes gives 417, the same
    // as an unpadded one.
    return static_cast<ULONG>(header.cbFrame) - (header.bPadding ? SlotBytes(header) : 0);
}

// Frames all have one size when the bit rate fills whole slots: no frame is ever padded.
bool ConstantFrameSize(const MpegAudioHeader& header) {
    // Samples / 8 * bit rate is the frame's bytes times the sample rate. For 1152 samples at
    // 128,000 bit/s that is 18,432,000: divided by 48,000 it is exactly 384, so the size is
    // constant, but 44,100 leaves a remainder, so some frames are padded.
    const ULONGLONG bitsNumerator = ULONGLONG{header.uSamplesPerFrame} / 8 * header.uBitRate;
    return bitsNumerator % (ULONGLONG{SlotBytes(header)} * header.uSampleRate) == 0;
}

// At 128,000 bit/s with 1152 samples, nBlockAlign becomes 384 at 48,000 Hz but 1 at 44,100 Hz.
// cbExtra must be the number of bytes that follow the WAVEFORMATEX in the caller's structure.
void FillWaveFormat(const MpegAudioHeader& header, WORD wFormatTag, WORD cbExtra,
                    WAVEFORMATEX* pWfx) {
    pWfx->wFormatTag = wFormatTag;
    pWfx->nChannels = static_cast<WORD>(header.Channels());
    pWfx->nSamplesPerSec = header.uSampleRate;
    pWfx->nAvgBytesPerSec = header.uBitRate / 8;
    // Frames padded now and then have no fixed block: the slot is the unit then.
    pWfx->nBlockAlign = static_cast<WORD>(ConstantFrameSize(header) ? UnpaddedFrameBytes(header)
                                                                    : SlotBytes(header));
    // Compressed audio has no fixed number of bits per sample, which the format expresses as 0.
    pWfx->wBitsPerSample = 0;
    pWfx->cbSize = cbExtra;
}

WORD HeadLayer(unsigned uLayer) {
    return uLayer == 1 ? ACM_MPEG_LAYER1 : uLayer == 2 ? ACM_MPEG_LAYER2 : ACM_MPEG_LAYER3;
}

WORD HeadMode(MpegAudioMode mode) {
    switch (mode) {
        case MpegAudioMode::Stereo:
            return ACM_MPEG_STEREO;
        case MpegAudioMode::JointStereo:
            return ACM_MPEG_JOINTSTEREO;
        case MpegAudioMode::DualChannel:
            return ACM_MPEG_DUALCHANNEL;
        case MpegAudioMode::Mono:
            return ACM_MPEG_SINGLECHANNEL;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

WORD HeadFlags(const MpegAudioHeader& header) {
    WORD flags = 0;
    if (header.bPrivate) flags |= ACM_MPEG_PRIVATEBIT;
    if (header.bCopyright) flags |= ACM_MPEG_COPYRIGHT;
    if (header.bOriginal) flags |= ACM_MPEG_ORIGINALHOME;
    // The header's protection_bit is 0 when a CRC follows; the flag mirrors the bit.
    if (!header.bProtected) flags |= ACM_MPEG_PROTECTIONBIT;
    if (header.version == MpegAudioVersion::Mpeg1) flags |= ACM_MPEG_ID_MPEG1;
    return flags;
}

HRESULT BuildMpeg1WaveType(const MpegAudioHeader& header, CMediaType* pmt) {
    // Zeroed first, so that the time stamp fields, which are not filled in here, read 0.
    MPEG1WAVEFORMAT wf{};
    FillWaveFormat(header, WAVE_FORMAT_MPEG, sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX),
                   &wf.wfx);
    wf.fwHeadLayer = HeadLayer(header.uLayer);
    wf.dwHeadBitrate = header.uBitRate;
    wf.fwHeadMode = HeadMode(header.mode);
    // Encoders switch the joint-stereo extension from frame to frame: every one may occur.
    wf.fwHeadModeExt = header.mode == MpegAudioMode::JointStereo ? 0x000F : 0;
    // 1 none, 2 50/15 us, 3 reserved, 4 CCITT J.17: the header's code plus one.
    wf.wHeadEmphasis = static_cast<WORD>(header.uEmphasis + 1);
    wf.fwHeadFlags = HeadFlags(header);
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
    return pmt->SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof(wf)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT BuildLayer3WaveType(const MpegAudioHeader& header, CMediaType* pmt) {
    MPEGLAYER3WAVEFORMAT wf{};
    FillWaveFormat(header, WAVE_FORMAT_MPEGLAYER3, MPEGLAYER3_WFX_EXTRA_BYTES, &wf.wfx);
    wf.wID = MPEGLAYER3_ID_MPEG;
    // Tells the decoder that padding is inserted where needed to keep the average bit rate, which
    // goes with the unpadded nBlockSize below.
    wf.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
    wf.nBlockSize = static_cast<WORD>(UnpaddedFrameBytes(header));
    // nBlockSize is the size of a single frame, so this must stay 1; with more frames per block
    // the size would have to grow with it.
    wf.nFramesPerBlock = 1;
    // The decoder's delay is the decoder's business; the stream does not say.
    wf.nCodecDelay = 0;
    pmt->SetSubtype(&MEDIASUBTYPE_MP3);
    return pmt->SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof(wf)) ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT BuildMpeg1VideoType(const Mpeg1VideoFormat& format, CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    pmt->SetFormatType(&FORMAT_MPEGVideo);
    // Compressed pictures differ in size, so no fixed sample size can be given.
    pmt->SetVariableSize();
    pmt->SetTemporalCompression(TRUE);

    const DWORD cbHeader = static_cast<DWORD>(format.cbSequenceHeader);
    // The block is the fixed structure plus the sequence header bytes, so its size depends on the
    // stream.
    const ULONG cbFormat = Mpeg1VideoInfoSize(cbHeader);
    BYTE* pBlock = pmt->AllocFormatBuffer(cbFormat);
    // pmt keeps the types set above but has no usable format block, so the caller must not offer
    // it after a failure.
    if (pBlock == nullptr) return E_OUTOFMEMORY;
    // Fields not assigned below, such as the start time code and the bit error rate, must read 0.
    std::memset(pBlock, 0, cbFormat);
    auto* pInfo = reinterpret_cast<MPEG1VIDEOINFO*>(pBlock);
    const LONG width = static_cast<LONG>(format.header.uWidth);
    const LONG height = static_cast<LONG>(format.header.uHeight);
    pInfo->hdr.rcSource = RECT{0, 0, width, height};
    pInfo->hdr.rcTarget = RECT{0, 0, width, height};
    pInfo->hdr.dwBitRate = format.uBitRate;
    // In units of 100 ns, rounded down: 30000/1001 frames per second gives 10,000,000 * 1001 /
    // 30000 = 333,666. The multiplication is done in 64 bits before the division, and
    // uFrameRateNum must not be 0.
    pInfo->hdr.AvgTimePerFrame =
        kUnitsPerSecond * LONGLONG{format.uFrameRateDen} / LONGLONG{format.uFrameRateNum};
    pInfo->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pInfo->hdr.bmiHeader.biWidth = width;
    pInfo->hdr.bmiHeader.biHeight = height;
    pInfo->hdr.bmiHeader.biPlanes = 1;
    pInfo->cbSequenceHeader = cbHeader;
    // The size for an empty header is also the offset where the header bytes start; sizeof would
    // count the structure's placeholder array and its padding too.
    std::memcpy(pBlock + Mpeg1VideoInfoSize(0), format.rgbSequenceHeader, cbHeader);
    return S_OK;
}

HRESULT BuildMpegAudioType(const MpegAudioFormat& format, CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetVariableSize();
    return format.header.uLayer == 3 ? BuildLayer3WaveType(format.header, pmt)
                                     : BuildMpeg1WaveType(format.header, pmt);
}

}  // namespace tarn::tarnmux
