// Splits an MPEG-1 video elementary stream into one sample per coded picture, stamped with its
// display time.
#pragma once

#include <optional>
#include <vector>

#include "muxing/parsers/byte_window.h"
#include "muxing/parsers/elementary_sample.h"
#include "muxing/parsers/mpeg1_slice_walk.h"
#include "muxing/parsers/mpeg1_video_header.h"
#include "muxing/parsers/parse_error.h"
#include "muxing/parsers/picture_display_order.h"

namespace tarn::tarnmux {

// What the first sequence header says about the stream.
struct Mpeg1VideoFormat {
    // One picture decoding while the next is filled.
    static constexpr long kMinAllocatorBuffers = 2;

    Mpeg1SequenceHeader header;
    ULONG uFrameRateNum = 0;
    ULONG uFrameRateDen = 1;
    // Bits per second; 0 when the header marks a variable rate.
    ULONG uBitRate = 0;
    BYTE rgbSequenceHeader[kSequenceHeaderMaxBytes] = {};
    size_t cbSequenceHeader = 0;

    // vbv_buffer_size counts units of 16384 bits.
    ULONG AllocatorBufferBytes() const {
        return header.uVbvBufferSize != 0 ? ULONG{header.uVbvBufferSize} * 2048
                                          : kDefaultVideoBufferBytes;
    }
};

// Start codes of a system stream met inside the video: none belongs in a picture.
struct SystemCodesInVideo {
    LONGLONG llCount = 0;
    BYTE bFirstCode = 0;
    LONGLONG llFirstOffset = 0;
};

// A last picture whose macroblocks stop short of its last one: the stream was cut in it.
struct CutPicture {
    ULONG uPicture = 0;      // its number, from 1 in stream order
    ULONG uMacroblocks = 0;  // the macroblocks up to the last one read whole
    ULONG uTotal = 0;        // the macroblocks of a picture

    bool operator==(const CutPicture&) const = default;
};

class CMpeg1VideoParser {
public:
    explicit CMpeg1VideoParser(IByteSource* pSource, size_t cbBlock = CByteWindow::kDefaultCapacity)
        : m_Window(pSource, cbBlock) {}

    // Reads the first block and the first sequence header. Refuses an empty stream, one without
    // a sequence header, a reserved frame rate and MPEG-2 video (a sequence extension), with the
    // reason in Error().
    HRESULT Open();
    const Mpeg1VideoFormat& Format() const { return m_Format; }

    // Copies the next picture, or as much of it as fits, into pBuffer. S_OK with a sample,
    // S_FALSE at the end of the stream, a failure with the reason in Error().
    HRESULT ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample);

    const CParseError& Error() const { return m_Error; }
    ULONG PictureCount() const { return m_uPictures; }
    // Bytes before the first sequence header.
    LONGLONG SkippedBytes() const { return m_llSkipped; }
    // Where the last picture start code in those bytes lies: a picture that is not delivered.
    std::optional<LONGLONG> LastSkippedPicture() const { return m_llLastSkippedPicture; }
    // Bytes after the last picture that begin no picture (headers without one, stuffing).
    LONGLONG CutBytes() const { return m_llCut; }
    const SystemCodesInVideo& SystemCodes() const { return m_SystemCodes; }
    // Once the stream has ended: the last picture when it is cut short, as a walk of its last
    // slice's macroblocks finds it (a picture that ends in a start code is whole).
    std::optional<CutPicture> LastPictureCut() const { return m_Cut; }
    // The latest stop time handed out: the stream's duration.
    REFERENCE_TIME Duration() const { return m_rtDuration; }

private:
    REFERENCE_TIME DisplayTime(LONGLONG llIndex) const;
    // The same for an index that may lie before the first picture.
    REFERENCE_TIME SlotTime(LONGLONG llIndex) const;
    // At the stream's first anchor: whether B-pictures follow it, looking at the picture
    // headers in the window from iFrom; sets the first anchor's decoding slot.
    void DecideReordering(size_t iFrom, LONGLONG llAnchorIndex);
    HRESULT ReadMore(bool* pbGrew);
    HRESULT RefuseMpeg2(size_t iCode);
    // Looks ahead to the picture header of the next sample; S_FALSE when none is left.
    HRESULT BeginSample();
    // Moves m_cbScanned on to the sample's end or as far as the window allows.
    HRESULT ScanSample();
    void NoteSystemCode(BYTE code, size_t iCode);
    // The picture ends where the stream does: walks its last slice.
    void CheckLastPicture(const BYTE* d, size_t cbEnd);
    // Keeps what the cb bytes at p (handed out before the picture's end was found) hold of its
    // last slice, so that the slice can still be walked if the stream ends in it.
    void KeepOfLastSlice(const BYTE* p, size_t cb);

    CByteWindow m_Window;
    CParseError m_Error;
    Mpeg1VideoFormat m_Format;
    bool m_bOpen = false;
    bool m_bInSample = false;
    bool m_bFirstPiece = false;
    bool m_bSeenSlice = false;
    bool m_bEndFound = false;
    // Offsets from the window's front: bytes examined, and the sample's end once found.
    size_t m_cbScanned = 0;
    size_t m_cbSampleEnd = 0;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    bool m_bSync = false;
    // Decoding times: in a stream with B-pictures an anchor is decoded when the anchor before
    // it is shown (the first one a picture period before the first picture shown).
    REFERENCE_TIME m_rtDecode = 0;
    bool m_bReorderingDecided = false;
    bool m_bReordering = false;
    LONGLONG m_llFirstAnchorSlot = 0;
    bool m_bAnchorSeen = false;
    REFERENCE_TIME m_rtPreviousAnchor = 0;
    CPictureDisplayOrder m_Order;
    ULONG m_uPictures = 0;
    LONGLONG m_llSkipped = 0;
    std::optional<LONGLONG> m_llLastSkippedPicture;
    LONGLONG m_llCut = 0;
    REFERENCE_TIME m_rtDuration = 0;
    SystemCodesInVideo m_SystemCodes;
    // The picture being read: how it is coded, and where its last slice starts.
    std::optional<PICTURE_CODING> m_Coding;
    LONGLONG m_llLastSlice = -1;
    std::vector<BYTE> m_LastSliceHead;  // its bytes handed out already
    std::optional<CutPicture> m_Cut;
};

}  // namespace tarn::tarnmux
