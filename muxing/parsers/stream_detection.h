// Tells an input's kind from its first bytes, or from its name when the bytes do not tell.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

enum class StreamKind { Unknown, Mpeg1Video, MpegAudio };

// Video: the bytes open with a sequence header (after zero stuffing). Audio: after any ID3v2
// tag, three consecutive frames of one stream, or frames up to the end of a short input
// (bAtEnd: the bytes are the whole input). A free-format stream counts as audio once its header
// repeats at a steady spacing, so that its parser can refuse it in words.
StreamKind DetectStreamKind(const BYTE* p, size_t cb, bool bAtEnd);

// The kind a file name's extension stands for, whatever its case: .m1v and .mpv video; .mp1,
// .mp2, .mpa and .mp3 audio; Unknown for any other name.
StreamKind StreamKindFromName(const char* pszName);

const char* StreamKindName(StreamKind kind);

}  // namespace tarn::tarnmux
