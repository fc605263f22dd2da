// Tells a system stream by its first bytes, whatever its name: an input that opens with a pack
// start code is packs, not an elementary stream.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

enum class PackStreamKind {
    None,          // not opened by a pack start code
    Mpeg1System,   // ISO/IEC 11172-1: the pack header's first bits are 0010
    Mpeg2Program,  // ISO/IEC 13818-1: they are 01
    UnknownPack,   // a pack start code followed by neither, or cut before its next byte
};

constexpr BYTE kPackStartCode = 0xBA;

// System start codes run from the end code 0xB9 to 0xFF; none is part of a video picture.
constexpr bool IsSystemStartCode(BYTE code) { return code >= 0xB9; }

PackStreamKind DetectPackStream(const BYTE* p, size_t cb);

// Leading bytes are looked at this far for a pack.
constexpr size_t kLeadingBytesSearched = 64 * 1024;

// For bytes that do not open with a pack: the offset of the first MPEG-1 pack header in the
// first kLeadingBytesSearched of the cb bytes at p that a system header or, where its packets
// end, the next pack header follows (a capture with a header of its own, a stream cut inside a
// pack); none when there is no such pack.
std::optional<size_t> FindLeadingPack(const BYTE* p, size_t cb);

}  // namespace tarn::tarnmux
