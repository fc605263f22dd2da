/*
 * Finds MPEG audio frames in a payload that arrives in pieces and queues each as an access unit.
 * Feed scans for a header, records the frame, and jumps by its length to where the next should
 * begin. Positions are payload numbers, so calls must follow on without gaps; CarryOver keeps the
 * start of a header cut off by the end of a piece for HeaderAt to join with the next.
 */
#include "systemstream/model/audio_frame_finder.h"

#include <cstring>

#include "systemstream/model/timing_terms.h"

namespace tarn::tarnmux {

void CAudioFrameFinder::HeaderAt(const BYTE* d, ULONGLONG llBase, BYTE* pHeader) const {
    const ULONGLONG llCarried = llBase - m_cbCarried;
    for (size_t i = 0; i < kAudioHeaderBytes; ++i) {
        // With llBase 1000, three bytes carried and m_llNext 997, the first three header bytes
        // come from m_Carried and the rest from d[0] on.
        const ULONGLONG llAt = m_llNext + i;
        pHeader[i] = llAt < llBase ? m_Carried[llAt - llCarried] : d[llAt - llBase];
    }
}

void CAudioFrameFinder::Feed(const BYTE* d, size_t n, ULONGLONG llBase, CAccessUnitQueue* pUnits) {
    const ULONGLONG llLimit = llBase + n;
    while (m_llNext + kAudioHeaderBytes <= llLimit) {
        // A frame begins only at an FF byte: those between are passed over at once.
        if (m_llNext >= llBase && d[m_llNext - llBase] != 0xFF) {
            const void* pFF =
                std::memchr(d + (m_llNext - llBase), 0xFF, static_cast<size_t>(llLimit - m_llNext));
            m_llNext = pFF ? llBase + ULONGLONG(static_cast<const BYTE*>(pFF) - d) : llLimit;
            continue;
        }
        BYTE header[kAudioHeaderBytes];
        HeaderAt(d, llBase, header);
        MpegAudioHeader parsed;
        if (header[0] != 0xFF || !ParseAudioHeader(header, &parsed) || parsed.cbFrame == 0) {
            // A false start moves the search by one byte only, since a real header may begin at
            // the next. A zero frame length is refused as well, as it would never advance the
            // scan.
            ++m_llNext;
            continue;
        }
        // For example, 1152 samples at 48000 Hz last 2160 units of the 90 kHz clock.
        const double dTicks = kClockRate * parsed.uSamplesPerFrame / parsed.uSampleRate;
        pUnits->Begin(m_llNext, dTicks);
        // The end comes from the header and may lie beyond the bytes fed so far.
        pUnits->End(m_llNext + parsed.cbFrame);
        m_BitRate.Add(parsed);
        m_llNext += parsed.cbFrame;
    }
    CarryOver(d, n, llBase);
}

void CAudioFrameFinder::CarryOver(const BYTE* d, size_t n, ULONGLONG llBase) {
    const ULONGLONG llLimit = llBase + n;
    // A frame reaching past this piece leaves m_llNext beyond llLimit; nothing is kept, and the
    // subtraction below would wrap.
    if (m_llNext >= llLimit) {
        m_cbCarried = 0;
        return;
    }
    BYTE kept[kAudioHeaderBytes];
    // Fewer than kAudioHeaderBytes remain, or the loop in Feed would have gone on, so kept cannot
    // overflow.
    const size_t cbKept = static_cast<size_t>(llLimit - m_llNext);
    const ULONGLONG llCarried = llBase - m_cbCarried;
    for (size_t i = 0; i < cbKept; ++i) {
        const ULONGLONG llAt = m_llNext + i;
        kept[i] = llAt < llBase ? m_Carried[llAt - llCarried] : d[llAt - llBase];
    }
    std::memcpy(m_Carried, kept, cbKept);
    m_cbCarried = cbKept;
}

}  // namespace tarn::tarnmux
