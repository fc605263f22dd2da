/*
 * Cuts the stream into samples of one picture each, headers in front of the picture included, and
 * hands a sample out in as many pieces as the caller's buffers need. Open comes first and leaves
 * the window at the sequence header. ReadSample then has BeginSample find a picture header and
 * work out its times, and takes turns between ScanSample and copying until the picture's end is
 * met. The scan position and the sample's end count from the window's front, so both have to
 * shrink as bytes are consumed. When the source ends in a picture, its last slice is walked to see
 * whether macroblocks are lacking.
 */
#include "muxing/parsers/mpeg1_video_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "muxing/parsers/system_stream_detection.h"
#include "platform/win32/copy_memory.h"

namespace tarn::tarnmux {

REFERENCE_TIME CMpeg1VideoParser::DisplayTime(LONGLONG llIndex) const {
    return PictureDisplayTime(llIndex, m_Format.uFrameRateNum, m_Format.uFrameRateDen);
}

REFERENCE_TIME CMpeg1VideoParser::SlotTime(LONGLONG llIndex) const {
    // Mirrors the time around zero, so index -1 gives the negative of index 1's time and
    // DisplayTime is not asked for a negative index.
    return llIndex >= 0 ? DisplayTime(llIndex) : -DisplayTime(-llIndex);
}

void CMpeg1VideoParser::DecideReordering(size_t iFrom, LONGLONG llAnchorIndex) {
    // The first B-picture shows within a few pictures of the first anchor when the stream
    // has any; a window's worth of headers without one is a stream without.
    constexpr int kPicturesLookedAt = 8;
    // Set before the search, so the question is settled once: if no B-picture turns up here,
    // m_bReordering stays false for the rest of the stream.
    m_bReorderingDecided = true;
    const BYTE* d = m_Window.Data();
    const size_t avail = m_Window.Available();
    // The anchor whose index was taken is counted ahead of the pictures after it.
    CPictureDisplayOrder ahead = m_Order;
    ahead.CountPicture();
    int nPictures = 0;
    for (size_t i = FindStartCode(d, avail, iFrom); i < avail && nPictures < kPicturesLookedAt;
         i = FindStartCode(d, avail, i + 4)) {
        if (d[i + 3] == kGroupStartCode) ahead.BeginGroup();
        if (d[i + 3] != kPictureStartCode || avail - i < kPictureHeaderPeekBytes) continue;
        const Mpeg1PictureHeader picture = ParsePictureHeader(d + i);
        ++nPictures;
        ahead.CountPicture();
        if (picture.uCodingType == static_cast<unsigned>(PictureType::Bidirectional)) {
            m_bReordering = true;
            const LONGLONG llIndex = ahead.Index(picture.uTemporalReference);
            // One slot before the earlier of the two: with the anchor at index 2 and the B-picture
            // at index 0 this is -1, hence SlotTime.
            m_llFirstAnchorSlot = std::min(llAnchorIndex, llIndex) - 1;
            return;
        }
    }
}

HRESULT CMpeg1VideoParser::ReadMore(bool* pbGrew) {
    const HRESULT hr = m_Window.ReadMore(pbGrew);
    if (FAILED(hr)) {
        return m_Error.SetReadFailure(hr, m_Window.Offset() + LONGLONG(m_Window.Available()),
                                      m_Window.SourceErrno());
    }
    return S_OK;
}

HRESULT CMpeg1VideoParser::RefuseMpeg2(size_t iCode) {
    return m_Error.Set(VFW_E_UNSUPPORTED_STREAM,
                       "MPEG-2 video (a sequence extension at offset %lld): only MPEG-1 video "
                       "can be muxed",
                       static_cast<long long>(m_Window.Offset() + LONGLONG(iCode)));
}

void CMpeg1VideoParser::NoteSystemCode(BYTE code, size_t iCode) {
    if (m_SystemCodes.llCount++ == 0) {
        m_SystemCodes.bFirstCode = code;
        m_SystemCodes.llFirstOffset = m_Window.Offset() + LONGLONG(iCode);
    }
}

void CMpeg1VideoParser::KeepOfLastSlice(const BYTE* p, size_t cb) {
    const LONGLONG llFront = m_Window.Offset();
    // A slice that starts at or behind the end of this piece has had none of its bytes handed out.
    if (!m_bSeenSlice || m_llLastSlice >= llFront + LONGLONG(cb)) return;
    // With the front at 1000, a piece of 500 bytes and the slice at 1200, iFrom is 200 and 300
    // bytes are kept; a slice begun before the front takes the whole piece. This relies on p being
    // the window's front, so the call has to come before Consume.
    const size_t iFrom = m_llLastSlice > llFront ? static_cast<size_t>(m_llLastSlice - llFront) : 0;
    // Without the memory the slice is not walked, and no word is said of it.
    try {
        m_LastSliceHead.insert(m_LastSliceHead.end(), p + iFrom, p + cb);
    } catch (const std::bad_alloc&) {
        // With -1 neither branch in CheckLastPicture applies, and its walk stays Unreadable.
        m_llLastSlice = -1;
        m_LastSliceHead.clear();
    }
}

void CMpeg1VideoParser::CheckLastPicture(const BYTE* d, size_t cbEnd) {
    m_Cut.reset();
    // Rounded up, as a partly covered macroblock is coded whole: 352 by 180 pixels make 22 columns
    // and 12 rows, 264 in all.
    const ULONG uWidth = (m_Format.header.uWidth + 15) / 16;
    const ULONG uTotal = uWidth * ((m_Format.header.uHeight + 15) / 16);
    if (!m_bSeenSlice) {
        m_Cut = CutPicture{m_uPictures, 0, uTotal};
        return;
    }
    // Without the picture header's fields, or the slice's bytes handed out already, the slice
    // cannot be walked: no word rather than a wrong one.
    const LONGLONG llFront = m_Window.Offset();
    if (!m_Coding) return;
    // Starts out as Unreadable, so if neither branch below runs, no cut is reported.
    SLICE_WALK walk;
    if (m_llLastSlice >= llFront) {
        const size_t iSlice = static_cast<size_t>(m_llLastSlice - llFront);
        walk = WalkSlice(d + iSlice, cbEnd - iSlice, *m_Coding, uWidth);
    } else if (m_llLastSlice + LONGLONG(m_LastSliceHead.size()) == llFront) {
        try {
            m_LastSliceHead.insert(m_LastSliceHead.end(), d, d + cbEnd);
        } catch (const std::bad_alloc&) {
            return;
        }
        walk = WalkSlice(m_LastSliceHead.data(), m_LastSliceHead.size(), *m_Coding, uWidth);
    }
    if (walk.end == SliceEnd::Unreadable) return;
    // Addresses count from 0: of 264 macroblocks, a last address of 263 means a whole picture and
    // 199 means 200 were read. An address of -1 gives 0.
    const ULONG uWhole = static_cast<ULONG>(walk.lLastAddress + 1);
    if (uWhole < uTotal) m_Cut = CutPicture{m_uPictures, uWhole, uTotal};
}

HRESULT CMpeg1VideoParser::Open() {
    if (m_bOpen) {
        return S_OK;
    }
    if (FAILED(m_Window.Init())) {
        return m_Error.Set(E_OUTOFMEMORY, "no memory for a read block of %zu bytes",
                           m_Window.Capacity());
    }
    HRESULT hr = m_Window.Ensure(m_Window.Capacity());
    if (FAILED(hr)) {
        return m_Error.SetReadFailure(hr, m_Window.Offset() + LONGLONG(m_Window.Available()),
                                      m_Window.SourceErrno());
    }
    const BYTE* d = m_Window.Data();
    const size_t avail = m_Window.Available();
    if (avail == 0) {
        return m_Error.Set(VFW_E_FILE_TOO_SHORT, "the stream is empty");
    }
    size_t i = FindStartCode(d, avail, 0);
    while (i < avail && d[i + 3] != kSequenceHeaderCode) {
        // Each hit replaces the one before, leaving the last. Nothing has been consumed yet, so i
        // is also the offset in the stream.
        if (d[i + 3] == kPictureStartCode) m_llLastSkippedPicture = static_cast<LONGLONG>(i);
        i = FindStartCode(d, avail, i + 1);
    }
    if (i == avail) {
        return m_Error.Set(VFW_E_INVALID_FILE_FORMAT,
                           "no MPEG-1 video sequence header in the first %zu bytes", avail);
    }
    Mpeg1SequenceHeader header;
    size_t cbNeeded = 0;
    if (!ParseSequenceHeader(d + i, avail - i, &header, &cbNeeded)) {
        return m_Error.Set(VFW_E_INVALID_FILE_FORMAT,
                           avail - i < cbNeeded ? "the sequence header at offset %zu is cut short"
                                                : "the sequence header at offset %zu is damaged "
                                                  "(its marker bit is missing)",
                           i);
    }
    if (!FrameRateFromCode(header.uFrameRateCode, &m_Format.uFrameRateNum,
                           &m_Format.uFrameRateDen)) {
        return m_Error.Set(VFW_E_INVALID_FILE_FORMAT,
                           "the sequence header at offset %zu uses the reserved frame rate code "
                           "%u",
                           i, header.uFrameRateCode);
    }
    // Starts behind any matrices the header loads. The bound below covers both a search without
    // result and an identifier byte out of view; BeginSample repeats the test when it passes this
    // header again.
    const size_t iNext = FindStartCode(d, avail, i + header.cbHeader);
    if (iNext + 4 < avail && d[iNext + 3] == kExtensionStartCode &&
        d[iNext + 4] >> 4 == kSequenceExtensionId) {
        return RefuseMpeg2(iNext);
    }
    m_Format.header = header;
    m_Format.uBitRate = header.uBitRateField == 0x3FFFF ? 0 : header.uBitRateField * 400;
    std::memcpy(m_Format.rgbSequenceHeader, d + i, header.cbHeader);
    m_Format.cbSequenceHeader = header.cbHeader;
    m_llSkipped = static_cast<LONGLONG>(i);
    // The sequence header stays in the window and so becomes the beginning of the first sample.
    m_Window.Consume(i);
    m_bOpen = true;
    return S_OK;
}

HRESULT CMpeg1VideoParser::BeginSample() {
    size_t iFrom = 0;
    bool bAfterSequenceHeader = false;
    for (;;) {
        const BYTE* d = m_Window.Data();
        const size_t avail = m_Window.Available();
        const size_t i = FindStartCode(d, avail, iFrom);
        // An extension needs its identifier byte in view, a picture header its vector fields
        // (for the walk of a last picture) where the stream and the window leave room.
        const size_t cbPicture = m_Window.SourceEnded() || m_Window.Full() ? kPictureHeaderPeekBytes
                                                                           : kPictureCodingBytes;
        // Five bytes are a start code and its identifier byte. When no more can be read, six bytes
        // of a picture header will do, and a shorter one ends up among the cut bytes.
        const bool bCutShort =
            i < avail && avail - i < (d[i + 3] == kPictureStartCode ? cbPicture : size_t{5});
        if (i < avail && !bCutShort) {
            const BYTE code = d[i + 3];
            if (code == kPictureStartCode) {
                const Mpeg1PictureHeader picture = ParsePictureHeader(d + i);
                const LONGLONG llIndex = m_Order.Index(picture.uTemporalReference);
                m_rtStart = DisplayTime(llIndex);
                m_rtStop = DisplayTime(llIndex + 1);
                m_bSync = picture.uCodingType == static_cast<unsigned>(PictureType::Intra);
                m_rtDecode = m_rtStart;
                if (picture.uCodingType != static_cast<unsigned>(PictureType::Bidirectional)) {
                    if (!m_bReorderingDecided) DecideReordering(i + 4, llIndex);
                    if (m_bReordering) {
                        // An example in stream order: an anchor at index 2, B-pictures at 0 and 1,
                        // an anchor at 5. Their decoding slots are -1, 0, 1 and 2, the last being
                        // the time the first anchor is shown. The minimum keeps a decoding time
                        // from passing the picture's own display time.
                        m_rtDecode = std::min(m_rtStart, m_bAnchorSeen
                                                             ? m_rtPreviousAnchor
                                                             : SlotTime(m_llFirstAnchorSlot));
                    }
                    m_bAnchorSeen = true;
                    m_rtPreviousAnchor = m_rtStart;
                }
                // Has to follow DecideReordering, whose copy of m_Order counts this picture
                // itself; counted earlier, it would be counted twice there.
                m_Order.CountPicture();
                ++m_uPictures;
                m_bInSample = true;
                m_bFirstPiece = true;
                m_bSeenSlice = false;
                m_Coding = ParsePictureCoding(d + i, avail - i);
                // Forgets the previous picture's slice, which must not be walked as part of this
                // one.
                m_llLastSlice = -1;
                m_LastSliceHead.clear();
                m_Cut.reset();
                m_bEndFound = false;
                // Past this picture's own start code, which ScanSample would otherwise take for
                // the picture's end. Nothing is consumed, so the headers before it belong to the
                // sample.
                m_cbScanned = i + 4;
                return S_OK;
            }
            if (code == kExtensionStartCode && bAfterSequenceHeader &&
                d[i + 4] >> 4 == kSequenceExtensionId) {
                return RefuseMpeg2(i);
            }
            if (code == kGroupStartCode) m_Order.BeginGroup();
            if (IsSystemStartCode(code)) NoteSystemCode(code, i);
            // Holds for just the next start code: an extension behind any other code does not mark
            // MPEG-2.
            bAfterSequenceHeader = code == kSequenceHeaderCode;
            iFrom = i + 4;
            continue;
        }
        if (bCutShort) {
            // A header cut by the window's end: read on and look at it again.
            iFrom = i;
        } else if (avail > 3) {
            // The last three bytes may begin a start code whose remainder is still to be read, so
            // they are searched again; the maximum keeps the search from going back.
            iFrom = std::max(iFrom, avail - 3);
        }
        if (m_Window.SourceEnded()) {
            m_llCut += static_cast<LONGLONG>(avail);
            m_Window.Consume(avail);
            return S_FALSE;
        }
        // Headers are not consumed until their picture is found, so a full window without one
        // cannot be helped by reading on.
        if (m_Window.Full()) {
            return m_Error.Set(VFW_E_INVALID_FILE_FORMAT,
                               "no picture header in the %zu bytes from offset %lld", avail,
                               static_cast<long long>(m_Window.Offset()));
        }
        bool bGrew = false;
        const HRESULT hr = ReadMore(&bGrew);
        if (FAILED(hr)) {
            return hr;
        }
    }
}

HRESULT CMpeg1VideoParser::ScanSample() {
    for (;;) {
        const BYTE* d = m_Window.Data();
        const size_t avail = m_Window.Available();
        const size_t i = FindStartCode(d, avail, m_cbScanned);
        if (i < avail) {
            const BYTE code = d[i + 3];
            // Before the first slice, codes such as user data or extensions belong to the picture
            // and are passed over; after it, any code but another slice ends the picture. The four
            // named codes end it in either case.
            const bool bEndsPicture = (m_bSeenSlice && !IsSliceStartCode(code)) ||
                                      code == kPictureStartCode || code == kSequenceHeaderCode ||
                                      code == kGroupStartCode || code == kSequenceEndCode;
            if (bEndsPicture) {
                // The sequence end code belongs to the last picture.
                m_cbSampleEnd = code == kSequenceEndCode ? i + 4 : i;
                m_bEndFound = true;
                return S_OK;
            }
            // After the slices the code ends the picture and the next sample's scan meets it.
            if (IsSystemStartCode(code)) NoteSystemCode(code, i);
            if (IsSliceStartCode(code)) {
                m_bSeenSlice = true;
                m_llLastSlice = m_Window.Offset() + LONGLONG(i);
                m_LastSliceHead.clear();
            }
            m_cbScanned = i + 4;
            continue;
        }
        // Every byte but the last three has been examined for a prefix.
        if (avail > 3) {
            m_cbScanned = std::max(m_cbScanned, avail - 3);
        }
        if (m_Window.SourceEnded()) {
            m_cbSampleEnd = avail;
            m_bEndFound = true;
            CheckLastPicture(d, avail);
            return S_OK;
        }
        // With every byte in view scanned, more is read first: handed out whole, they would
        // leave the sample's end to an empty piece once the source is found to end.
        if (m_cbScanned != 0 && (m_cbScanned < avail || m_Window.Full())) {
            return S_OK;
        }
        bool bGrew = false;
        const HRESULT hr = ReadMore(&bGrew);
        if (FAILED(hr)) {
            return hr;
        }
    }
}

HRESULT CMpeg1VideoParser::ReadSample(BYTE* pBuffer, size_t cbBuffer, ElementarySample* pSample) {
    if (pBuffer == nullptr || pSample == nullptr) {
        return E_POINTER;
    }
    if (cbBuffer == 0) {
        return E_INVALIDARG;
    }
    if (!m_bOpen) {
        return E_UNEXPECTED;
    }
    // A recorded failure is final: every later call returns it without touching the stream.
    if (FAILED(m_Error.Result())) {
        return m_Error.Result();
    }
    *pSample = ElementarySample{};
    if (!m_bInSample) {
        const HRESULT hr = BeginSample();
        if (hr != S_OK) {
            return hr;
        }
    }
    pSample->llOffset = m_Window.Offset();
    size_t cbCopied = 0;
    while (cbCopied < cbBuffer) {
        if (!m_bEndFound) {
            const HRESULT hr = ScanSample();
            if (FAILED(hr)) {
                return hr;
            }
        }
        // Until the end is found, the bytes beyond the scan position may already be the next
        // picture's start code and must stay in the window.
        const size_t cbReady = m_bEndFound ? m_cbSampleEnd : m_cbScanned;
        const size_t n = std::min(cbReady, cbBuffer - cbCopied);
        CopyMemory(pBuffer + cbCopied, m_Window.Data(), n);
        // Needed just while the end is open: once it is found, CheckLastPicture has already run or
        // a start code has closed the picture.
        if (!m_bEndFound) KeepOfLastSlice(m_Window.Data(), n);
        m_Window.Consume(n);
        cbCopied += n;
        // The sample's end can lie beyond the scan position, so n may be the larger; the minimum
        // stops the count at 0 instead of wrapping.
        m_cbScanned -= std::min(m_cbScanned, n);
        if (m_bEndFound) {
            m_cbSampleEnd -= n;
            // When the buffer ran full just short of the next start code, the following call finds
            // the end at 0 and closes the sample with an empty piece.
            if (m_cbSampleEnd == 0) {
                pSample->bSampleEnd = true;
                m_bInSample = false;
                // Pictures arrive in coding order, so the last one read may stop earlier than an
                // anchor before it.
                m_rtDuration = std::max(m_rtDuration, m_rtStop);
                break;
            }
        }
    }
    pSample->cbData = cbCopied;
    // Further pieces of the same picture carry no times. A decoding time is marked valid when it
    // differs from the start, which leaves out B-pictures and streams without them.
    if (m_bFirstPiece) {
        pSample->bTimeValid = true;
        pSample->rtStart = m_rtStart;
        pSample->rtStop = m_rtStop;
        pSample->bSyncPoint = m_bSync;
        pSample->bDecodeTimeValid = m_rtDecode != m_rtStart;
        pSample->rtDecode = m_rtDecode;
        m_bFirstPiece = false;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
