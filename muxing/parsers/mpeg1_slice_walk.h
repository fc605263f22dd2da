// Walks the macroblocks of an MPEG-1 video slice without decoding them: the variable-length
// codes are read only for their lengths, so that the address of the last whole macroblock tells
// whether a picture is whole. A slice may span several macroblock rows, so its start code alone
// does not tell where it ends.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

// What the picture header says about how its macroblocks are coded.
struct PICTURE_CODING {
    unsigned uCodingType = 0;     // 1 I, 2 P, 3 B, 4 D
    unsigned uForwardFCode = 1;   // P and B pictures
    unsigned uBackwardFCode = 1;  // B pictures
};

// The bytes of a picture header that hold its coding fields, start code included.
constexpr size_t kPictureCodingBytes = 9;

// Reads the coding type and f codes from the picture header at p (its start code first); none
// when the cb bytes do not hold them.
std::optional<PICTURE_CODING> ParsePictureCoding(const BYTE* p, size_t cb);

enum class SliceEnd {
    Whole,     // the slice ends as slices do: its bits run out in zero stuffing or a start code
    CutShort,  // the bytes end inside a macroblock
    Unreadable,  // a code that no macroblock has: the walk cannot tell
};

struct SLICE_WALK {
    SliceEnd end = SliceEnd::Unreadable;
    // The address of the last macroblock read whole (row × width + column); before the slice's
    // first one when none was (-1 in the first row).
    long lLastAddress = -1;
};

// Walks the slice whose start code begins the cb bytes at p, in a picture uMacroblockWidth
// macroblocks wide.
SLICE_WALK WalkSlice(const BYTE* p, size_t cb, const PICTURE_CODING& coding,
                     unsigned uMacroblockWidth);

// The macroblocks of the picture uWidth pixels wide in the cb bytes at p (headers in front of its picture header
// allowed) up to the last one read whole: all of them when it is whole, fewer when its bytes end
// inside it; none when that cannot be told.
std::optional<unsigned long> WholeMacroblocks(const BYTE* p, size_t cb, unsigned uWidth);

}  // namespace tarn::tarnmux
