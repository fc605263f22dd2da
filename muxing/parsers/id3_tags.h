// ID3 tags that MP3 files carry around their frames: ID3v2 in front, ID3v1 at the very end.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

constexpr size_t kId3v2HeaderBytes = 10;
constexpr size_t kId3v1TagBytes = 128;

// Length of the whole ID3v2 tag (header, body and footer) whose header is at p (at least
// kId3v2HeaderBytes), or 0 when p holds no ID3v2 header.
LONGLONG Id3v2TagLength(const BYTE* p);

// True when the kId3v1TagBytes at p are an ID3v1 tag.
bool IsId3v1Tag(const BYTE* p);

}  // namespace tarn::tarnmux
