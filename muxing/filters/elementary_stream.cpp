/*
 * Builds the media types of the two stream adapters from the format each adapter's parser holds at
 * that moment.
 */
#include "muxing/filters/elementary_stream.h"

#include "muxing/filters/source_media_types.h"

namespace tarn::tarnmux {

HRESULT CMpeg1VideoStream::GetMediaType(CMediaType* pmt) const {
    return BuildMpeg1VideoType(m_pParser->Format(), pmt);
}

HRESULT CMpegAudioStream::GetMediaType(CMediaType* pmt) const {
    return BuildMpegAudioType(m_pParser->Format(), pmt);
}

}  // namespace tarn::tarnmux
