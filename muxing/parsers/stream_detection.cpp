/*
 * Guesses whether a stream is MPEG-1 video or MPEG audio, from its first bytes or from its file
 * name's extension. The byte test looks for a video sequence header, then for a run of audio
 * frames behind any ID3v2 tags. bAtEnd tells it that the bytes reach the stream's end, which lets
 * a very short audio stream pass and rules out one that is only a tag.
 */
#include "muxing/parsers/stream_detection.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "muxing/parsers/id3_tags.h"
#include "muxing/parsers/mpeg1_video_header.h"
#include "muxing/parsers/mpeg_audio_header.h"

namespace tarn::tarnmux {

namespace {

constexpr int kAudioFramesForDetection = 3;

bool LooksLikeVideo(const BYTE* p, size_t cb) {
    size_t i = 0;
    while (i < cb && p[i] == 0) {
        ++i;
    }
    // At least two zeros must precede the 01 byte; more are allowed as stuffing. The second bound
    // also stops input that is all zeros.
    if (i < 2 || i + 2 > cb || p[i] != 0x01 || p[i + 1] != kSequenceHeaderCode) {
        return false;
    }
    Mpeg1SequenceHeader header;
    size_t cbNeeded = 0;
    // Parsing starts at the last two zeros: with five of them i is 5 and the start code begins at
    // 3.
    return ParseSequenceHeader(p + i - 2, cb - (i - 2), &header, &cbNeeded) && header.uWidth != 0 &&
           header.uHeight != 0;
}

// The header bits that stay the same from one free-format frame to the next.
bool SameFreeFormatHeader(const BYTE* a, const BYTE* b) {
    // The masks drop the padding and private bits of the third byte, and all but the channel mode
    // of the fourth.
    return a[0] == b[0] && a[1] == b[1] && (a[2] & 0xFC) == (b[2] & 0xFC) &&
           (a[3] & 0xC0) == (b[3] & 0xC0);
}

// Free-format headers do not tell their frame's length, so it is measured instead. A second header
// at 500 calls for a third at 999, 1000 or 1001. If no second is found, the third position lies
// past cb and the answer is false.
bool LooksLikeFreeFormat(const BYTE* p, size_t cb) {
    // The spacing of the next two matching headers, one byte of padding either way.
    size_t iSecond = kAudioHeaderBytes;
    while (iSecond + kAudioHeaderBytes <= cb && !SameFreeFormatHeader(p, p + iSecond)) {
        ++iSecond;
    }
    for (size_t iThird = 2 * iSecond - 1; iThird <= 2 * iSecond + 1; ++iThird) {
        if (iThird + kAudioHeaderBytes <= cb && SameFreeFormatHeader(p, p + iThird)) {
            return true;
        }
    }
    return false;
}

bool LooksLikeAudio(const BYTE* p, size_t cb, bool bAtEnd) {
    size_t i = 0;
    // i never passes cb, here or in the frame loop below, so cb - i cannot wrap.
    while (cb - i >= kId3v2HeaderBytes) {
        const LONGLONG llTag = Id3v2TagLength(p + i);
        if (llTag == 0) {
            break;
        }
        if (static_cast<ULONGLONG>(llTag) >= cb - i) {
            // Only the tag is in view; an ID3v2 tag opens nothing but audio.
            return !bAtEnd;
        }
        i += static_cast<size_t>(llTag);
    }
    MpegAudioHeader first;
    // The header must stand right here; unlike CMpegAudioParser, this does not search past junk.
    if (cb - i < kAudioHeaderBytes || !ParseAudioHeader(p + i, &first)) {
        return false;
    }
    if (first.FreeFormat()) {
        return LooksLikeFreeFormat(p + i, cb - i);
    }
    int frames = 0;
    MpegAudioHeader h;
    // Free-format headers are excluded because their cbFrame of 0 would count the same frame again
    // and again.
    while (cb - i >= kAudioHeaderBytes && ParseAudioHeader(p + i, &h) && !h.FreeFormat() &&
           h.SameStream(first) && h.cbFrame <= cb - i) {
        i += h.cbFrame;
        if (++frames == kAudioFramesForDetection) {
            return true;
        }
    }
    // One or two frames are enough only if they fill the stream exactly, save for an ID3v1 tag.
    const bool bEndsHere = i == cb || (cb - i == kId3v1TagBytes && IsId3v1Tag(p + i));
    return frames > 0 && bAtEnd && bEndsHere;
}

}  // namespace

// Both tests cannot match: video starts with zero bytes, audio with an ID3v2 tag or 0xFF.
StreamKind DetectStreamKind(const BYTE* p, size_t cb, bool bAtEnd) {
    if (LooksLikeVideo(p, cb)) {
        return StreamKind::Mpeg1Video;
    }
    if (LooksLikeAudio(p, cb, bAtEnd)) {
        return StreamKind::MpegAudio;
    }
    return StreamKind::Unknown;
}

StreamKind StreamKindFromName(const char* pszName) {
    const char* pszSlash = std::strrchr(pszName, '/');
    const char* pszBase = pszSlash != nullptr ? pszSlash + 1 : pszName;
    const char* pszDot = std::strrchr(pszBase, '.');
    // A leading dot starts a hidden file's name, not an extension: ".mp3" is Unknown, while
    // "take.2.MP3" is audio.
    if (pszDot == nullptr || pszDot == pszBase) {
        return StreamKind::Unknown;
    }
    for (const char* pszVideo : {".m1v", ".mpv"}) {
        if (strcasecmp(pszDot, pszVideo) == 0) {
            return StreamKind::Mpeg1Video;
        }
    }
    for (const char* pszAudio : {".mp1", ".mp2", ".mpa", ".mp3"}) {
        if (strcasecmp(pszDot, pszAudio) == 0) {
            return StreamKind::MpegAudio;
        }
    }
    return StreamKind::Unknown;
}

const char* StreamKindName(StreamKind kind) {
    switch (kind) {
        case StreamKind::Mpeg1Video:
            return "MPEG-1 video";
        case StreamKind::MpegAudio:
            return "MPEG audio";
        case StreamKind::Unknown:
            break;
    }
    return "unknown";
}

}  // namespace tarn::tarnmux
