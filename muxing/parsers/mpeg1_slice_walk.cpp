/*
 * Measures how far the macroblocks of an MPEG-1 picture reach by stepping over their codes without
 * decoding any picture content. WholeMacroblocks finds the picture header and the last slice
 * behind it, and WalkSlice steps through that slice one macroblock at a time. The helpers below it
 * share one forward-moving bit cursor and report whether the data ran out or matched no code. That
 * difference decides whether the macroblocks before the stop still count.
 */
#include "muxing/parsers/mpeg1_slice_walk.h"

#include <cstdint>

#include "muxing/parsers/mpeg1_video_header.h"

namespace tarn::tarnmux {

namespace {

// The slice's bits, read past their end as zeros; a skip past the end is noted.
class CBits {
public:
    CBits(const BYTE* p, size_t cb) : m_p(p), m_cb(cb), m_cBits(cb * 8) {}

    // The next n bits (n at most 24).
    uint32_t Peek(unsigned n) const {
        // Four bytes are loaded and up to 7 bits shifted out, which leaves enough for 24. At bit
        // 13, Peek(3) starts from byte 1, shifts left by 5 and right by 29. n must not be 0, since
        // that would shift a 32-bit value by 32.
        const size_t iByte = m_iBit / 8;
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | (iByte + i < m_cb ? m_p[iByte + i] : 0);
        return (v << (m_iBit % 8)) >> (32 - n);
    }
    void Skip(size_t n) { m_iBit += n; }
    // Ending exactly on the last bit is no overrun; only a skip beyond it is.
    bool Overrun() const { return m_iBit > m_cBits; }
    size_t Left() const { return m_iBit >= m_cBits ? 0 : m_cBits - m_iBit; }

private:
    const BYTE* m_p;
    size_t m_cb;
    size_t m_cBits;
    size_t m_iBit = 0;
};

// The code stands right-aligned in its len bits. No code of a table is the beginning of another,
// so the order of the entries does not affect the result.
struct VLC {
    uint16_t code;
    uint8_t len;
    uint8_t value;
};

// Decodes one code of table; false when none matches.
template <size_t N>
bool Decode(CBits* pBits, const VLC (&table)[N], unsigned* pValue) {
    for (const VLC& vlc : table) {
        // The match may include zeros read past the end. Skip then moves the cursor beyond the
        // data, and the caller learns of it through Overrun().
        if (pBits->Peek(vlc.len) == vlc.code) {
            pBits->Skip(vlc.len);
            *pValue = vlc.value;
            return true;
        }
    }
    return false;
}

constexpr VLC kAddressIncrement[] = {
    {0b1, 1, 1},           {0b011, 3, 2},         {0b010, 3, 3},         {0b0011, 4, 4},
    {0b0010, 4, 5},        {0b00011, 5, 6},       {0b00010, 5, 7},       {0b0000111, 7, 8},
    {0b0000110, 7, 9},     {0b00001011, 8, 10},   {0b00001010, 8, 11},   {0b00001001, 8, 12},
    {0b00001000, 8, 13},   {0b00000111, 8, 14},   {0b00000110, 8, 15},   {0b0000010111, 10, 16},
    {0b0000010110, 10, 17}, {0b0000010101, 10, 18}, {0b0000010100, 10, 19}, {0b0000010011, 10, 20},
    {0b0000010010, 10, 21}, {0b00000100011, 11, 22}, {0b00000100010, 11, 23},
    {0b00000100001, 11, 24}, {0b00000100000, 11, 25}, {0b00000011111, 11, 26},
    {0b00000011110, 11, 27}, {0b00000011101, 11, 28}, {0b00000011100, 11, 29},
    {0b00000011011, 11, 30}, {0b00000011010, 11, 31}, {0b00000011001, 11, 32},
    {0b00000011000, 11, 33},
};
// Both have 11 bits, as long as the longest address increment code, so one peek of 11 bits tells
// them apart from an increment.
constexpr uint32_t kStuffing = 0b00000001111;
constexpr uint32_t kEscape = 0b00000001000;

// macroblock_type as flags.
constexpr unsigned kQuant = 1, kForward = 2, kBackward = 4, kPattern = 8, kIntra = 16;

// The same bits mean different types in different pictures: 01 is intra with a new quantizer here,
// but pattern only in kTypeP.
constexpr VLC kTypeI[] = {{0b1, 1, kIntra}, {0b01, 2, kIntra | kQuant}};
constexpr VLC kTypeP[] = {{0b1, 1, kForward | kPattern},
                          {0b01, 2, kPattern},
                          {0b001, 3, kForward},
                          {0b00011, 5, kIntra},
                          {0b00010, 5, kQuant | kForward | kPattern},
                          {0b00001, 5, kQuant | kPattern},
                          {0b000001, 6, kIntra | kQuant}};
constexpr VLC kTypeB[] = {{0b10, 2, kForward | kBackward},
                          {0b11, 2, kForward | kBackward | kPattern},
                          {0b010, 3, kBackward},
                          {0b011, 3, kBackward | kPattern},
                          {0b0010, 4, kForward},
                          {0b0011, 4, kForward | kPattern},
                          {0b00011, 5, kIntra},
                          {0b00010, 5, kQuant | kForward | kBackward | kPattern},
                          {0b000011, 6, kQuant | kForward | kPattern},
                          {0b000010, 6, kQuant | kBackward | kPattern},
                          {0b000001, 6, kIntra | kQuant}};
constexpr VLC kTypeD[] = {{0b1, 1, kIntra}};

// motion_code by its magnitude; a sign bit follows every one but 0.
constexpr VLC kMotionCode[] = {
    {0b1, 1, 0},           {0b01, 2, 1},          {0b001, 3, 2},         {0b0001, 4, 3},
    {0b000011, 6, 4},      {0b0000101, 7, 5},     {0b0000100, 7, 6},     {0b0000011, 7, 7},
    {0b000001011, 9, 8},   {0b000001010, 9, 9},   {0b000001001, 9, 10},  {0b0000010001, 10, 11},
    {0b0000010000, 10, 12}, {0b0000001111, 10, 13}, {0b0000001110, 10, 14},
    {0b0000001101, 10, 15}, {0b0000001100, 10, 16},
};

// The value has one bit per block, 32 for the first and 1 for the sixth; the first four are
// luminance. So 60 (111100) codes all the luminance blocks and neither chrominance block.
constexpr VLC kCodedBlockPattern[] = {
    {0b111, 3, 60},       {0b1101, 4, 4},       {0b1100, 4, 8},       {0b1011, 4, 16},
    {0b1010, 4, 32},      {0b10011, 5, 12},     {0b10010, 5, 48},     {0b10001, 5, 20},
    {0b10000, 5, 40},     {0b01111, 5, 28},     {0b01110, 5, 44},     {0b01101, 5, 52},
    {0b01100, 5, 56},     {0b01011, 5, 1},      {0b01010, 5, 61},     {0b01001, 5, 2},
    {0b01000, 5, 62},     {0b001111, 6, 24},    {0b001110, 6, 36},    {0b001101, 6, 3},
    {0b001100, 6, 63},    {0b0010111, 7, 5},    {0b0010110, 7, 9},    {0b0010101, 7, 17},
    {0b0010100, 7, 33},   {0b0010011, 7, 6},    {0b0010010, 7, 10},   {0b0010001, 7, 18},
    {0b0010000, 7, 34},   {0b00011111, 8, 7},   {0b00011110, 8, 11},  {0b00011101, 8, 19},
    {0b00011100, 8, 35},  {0b00011011, 8, 13},  {0b00011010, 8, 49},  {0b00011001, 8, 21},
    {0b00011000, 8, 41},  {0b00010111, 8, 14},  {0b00010110, 8, 50},  {0b00010101, 8, 22},
    {0b00010100, 8, 42},  {0b00010011, 8, 15},  {0b00010010, 8, 51},  {0b00010001, 8, 23},
    {0b00010000, 8, 43},  {0b00001111, 8, 25},  {0b00001110, 8, 37},  {0b00001101, 8, 26},
    {0b00001100, 8, 38},  {0b00001011, 8, 29},  {0b00001010, 8, 45},  {0b00001001, 8, 53},
    {0b00001000, 8, 57},  {0b00000111, 8, 30},  {0b00000110, 8, 46},  {0b00000101, 8, 54},
    {0b00000100, 8, 58},  {0b000000111, 9, 31}, {0b000000110, 9, 47}, {0b000000101, 9, 55},
    {0b000000100, 9, 59}, {0b000000011, 9, 27}, {0b000000010, 9, 39},
};

// The value is the number of bits of the DC difference that follow the code: 1110 stands for 5, so
// the two take 9 bits together.
constexpr VLC kDcSizeLuminance[] = {{0b100, 3, 0},    {0b00, 2, 1},      {0b01, 2, 2},
                                    {0b101, 3, 3},    {0b110, 3, 4},     {0b1110, 4, 5},
                                    {0b11110, 5, 6},  {0b111110, 6, 7},  {0b1111110, 7, 8}};
constexpr VLC kDcSizeChrominance[] = {{0b00, 2, 0},     {0b01, 2, 1},      {0b10, 2, 2},
                                      {0b110, 3, 3},    {0b1110, 4, 4},    {0b11110, 5, 5},
                                      {0b111110, 6, 6}, {0b1111110, 7, 7}, {0b11111110, 8, 8}};

// The length of the DCT coefficient code (not end_of_block) at the front, its sign bit and an
// escape's run and level included; 0 for no code. Each count of leading zeros has one length,
// except behind "001".
size_t CoefficientBits(const CBits& bits) {
    // Zeros past the end are included, so a code that is cut off can still get a length; the
    // callers notice it once they have skipped that far.
    const uint32_t v = bits.Peek(24);
    unsigned nZeros = 0;
    while (nZeros < 24 && (v & (0x800000u >> nZeros)) == 0) ++nZeros;
    switch (nZeros) {
        case 0:
            // Both callers deal with a leading 10 themselves before they ask, so a leading 1 can
            // only be 11s here.
            return 3;  // 11s
        case 1:
            return (v & 0x200000u) != 0 ? 4 : 5;  // 011s, 010xs
        case 2:
            // 0011xs and 00101s; 00100xxxs
            return (v & 0x100000u) != 0 || (v & 0x080000u) != 0 ? 6 : 9;
        case 3:
            return 7;
        case 4:
            return 8;
        case 5: {
            // Escape: 6 bits of run, then a level of 8 bits, or 16 when its first 8 are
            // 0x00 or 0x80.
            const uint32_t level = (bits.Peek(20) & 0xFF);
            // The 6 bits of the escape code, 6 of run and 8 of level make 20; the longer level
            // adds 8 more.
            return level == 0x00 || level == 0x80 ? 28 : 20;
        }
        case 6:
            return 11;
        case 7:
            return 13;
        case 8:
            return 14;
        case 9:
            return 15;
        case 10:
            return 16;
        case 11:
            return 17;
        default:
            return 0;
    }
}

// RanOut means that the bytes ended inside a code, Unreadable that the bits there match none.
enum class Walked { Done, RanOut, Unreadable };

// An intra block opens with its DC size and difference, any other block directly with a
// coefficient. Coefficients then follow up to end_of_block, except in a D-picture, whose blocks
// hold the DC part alone.
Walked WalkBlock(CBits* pBits, bool bIntra, bool bLuminance, bool bDPicture) {
    if (bIntra) {
        unsigned uSize = 0;
        if (!Decode(pBits, bLuminance ? kDcSizeLuminance : kDcSizeChrominance, &uSize)) {
            return pBits->Overrun() || pBits->Left() == 0 ? Walked::RanOut : Walked::Unreadable;
        }
        pBits->Skip(uSize);
        if (bDPicture) return pBits->Overrun() ? Walked::RanOut : Walked::Done;
    } else if (pBits->Peek(1) == 1) {
        // A coded block has at least one coefficient, so 10 cannot be end_of_block in this place
        // and the code does with one bit less than the 11s used further on.
        pBits->Skip(2);  // the first coefficient's short code, 1s
    } else {
        const size_t n = CoefficientBits(*pBits);
        // With fewer than 24 bits left, the zeros that matched no code may be padding, so this
        // counts as running out and not as bad data.
        if (n == 0) return pBits->Left() < 24 ? Walked::RanOut : Walked::Unreadable;
        pBits->Skip(n);
    }
    for (;;) {
        if (pBits->Overrun()) return Walked::RanOut;
        if (pBits->Peek(2) == 0b10) {
            pBits->Skip(2);
            return pBits->Overrun() ? Walked::RanOut : Walked::Done;
        }
        const size_t n = CoefficientBits(*pBits);
        if (n == 0) return pBits->Left() < 24 ? Walked::RanOut : Walked::Unreadable;
        pBits->Skip(n);
    }
}

// Steps over the two components of a vector. Each nonzero code is followed by a sign and uFCode -
// 1 further bits: with uFCode 3, the code 001 takes 3 + 1 + 2 = 6 bits. Done does not rule out an
// overrun here; WalkMacroblock checks for it at its end.
Walked SkipMotionVector(CBits* pBits, unsigned uFCode) {
    for (int i = 0; i < 2; ++i) {
        unsigned uCode = 0;
        if (!Decode(pBits, kMotionCode, &uCode)) {
            return pBits->Left() < 11 ? Walked::RanOut : Walked::Unreadable;
        }
        if (uCode != 0) pBits->Skip(1 + (uFCode > 1 ? uFCode - 1 : 0));
    }
    return Walked::Done;
}

// One macroblock; *puIncrement its address increment.
Walked WalkMacroblock(CBits* pBits, const PICTURE_CODING& coding, unsigned* puIncrement) {
    // Each escape adds 33 to the code that ends the loop, while stuffing adds nothing: two escapes
    // and the code for 5 give 71.
    unsigned uIncrement = 0;
    for (;;) {
        const uint32_t v = pBits->Peek(11);
        if (v == kStuffing) {
            pBits->Skip(11);
        } else if (v == kEscape) {
            pBits->Skip(11);
            uIncrement += 33;
        } else {
            break;
        }
    }
    unsigned uStep = 0;
    if (!Decode(pBits, kAddressIncrement, &uStep)) {
        return pBits->Left() < 11 ? Walked::RanOut : Walked::Unreadable;
    }
    *puIncrement = uIncrement + uStep;
    unsigned uType = 0;
    bool bTyped = false;
    switch (coding.uCodingType) {
        case 1:
            bTyped = Decode(pBits, kTypeI, &uType);
            break;
        case 2:
            bTyped = Decode(pBits, kTypeP, &uType);
            break;
        case 3:
            bTyped = Decode(pBits, kTypeB, &uType);
            break;
        case 4:
            bTyped = Decode(pBits, kTypeD, &uType);
            break;
        default:
            return Walked::Unreadable;
    }
    if (!bTyped) return pBits->Left() < 6 ? Walked::RanOut : Walked::Unreadable;
    // The new quantizer scale comes before the vectors, and the forward vector before the backward
    // one; the cursor would lose its place in any other order.
    if ((uType & kQuant) != 0) pBits->Skip(5);
    Walked walked = Walked::Done;
    if ((uType & kForward) != 0) walked = SkipMotionVector(pBits, coding.uForwardFCode);
    if (walked == Walked::Done && (uType & kBackward) != 0) {
        walked = SkipMotionVector(pBits, coding.uBackwardFCode);
    }
    if (walked != Walked::Done) return walked;
    // Intra macroblocks carry no pattern code, because all six blocks are present (63). Without
    // kIntra and kPattern the pattern stays 0 and no block follows.
    unsigned uPattern = (uType & kIntra) != 0 ? 63 : 0;
    if ((uType & kPattern) != 0 && !Decode(pBits, kCodedBlockPattern, &uPattern)) {
        return pBits->Left() < 9 ? Walked::RanOut : Walked::Unreadable;
    }
    for (unsigned i = 0; i < 6; ++i) {
        // Pattern 20 (010100), for example, walks blocks 1 and 3 only.
        if ((uPattern & (32u >> i)) == 0) continue;
        walked = WalkBlock(pBits, (uType & kIntra) != 0, i < 4, coding.uCodingType == 4);
        if (walked != Walked::Done) return walked;
    }
    if (coding.uCodingType == 4) pBits->Skip(1);  // end_of_macroblock
    // Catches the skips above that went past the end unnoticed, so that Done stands for a
    // macroblock whose bits are all there.
    return pBits->Overrun() ? Walked::RanOut : Walked::Done;
}

}  // namespace

// p must point at the first byte of the picture's start code. A field the picture type does not
// have keeps the value PICTURE_CODING starts with.
std::optional<PICTURE_CODING> ParsePictureCoding(const BYTE* p, size_t cb) {
    // After the start code: temporal_reference (10), picture_coding_type (3), vbv_delay (16),
    // then the forward and backward vector fields (4 bits each).
    if (cb < kPictureCodingBytes) return std::nullopt;
    CBits bits(p + 4, cb - 4);
    bits.Skip(10);
    PICTURE_CODING coding;
    coding.uCodingType = bits.Peek(3);
    bits.Skip(3 + 16);
    if (coding.uCodingType == 2 || coding.uCodingType == 3) {
        // The first of the four bits is a flag for whole-pixel vectors, which does not change the
        // length of any code, so it is masked off: 1011 gives 3.
        coding.uForwardFCode = bits.Peek(4) & 0x7;
        bits.Skip(4);
    }
    if (coding.uCodingType == 3) coding.uBackwardFCode = bits.Peek(4) & 0x7;
    return coding;
}

// p must point at the slice's start code, whose last byte gives the macroblock row, counted from
// 1. Input that fails the first check returns the walk as constructed.
SLICE_WALK WalkSlice(const BYTE* p, size_t cb, const PICTURE_CODING& coding,
                     unsigned uMacroblockWidth) {
    SLICE_WALK walk;
    if (cb < 4 || !IsSliceStartCode(p[3]) || uMacroblockWidth == 0) return walk;
    // The search starts behind the slice's own start code; without another one the slice runs to
    // cb.
    const size_t cbSlice = FindStartCode(p, cb, 4);
    CBits bits(p + 4, cbSlice - 4);
    bits.Skip(5);  // quantizer_scale
    while (bits.Peek(1) == 1 && bits.Left() > 0) bits.Skip(9);  // extra_information_slice
    bits.Skip(1);
    // One before the row's first macroblock, so that increments can simply be added. With 22
    // columns, row 3 starts from (3 - 1) * 22 - 1 = 43, and an increment of 1 leads to address 44.
    long lAddress = (static_cast<long>(p[3]) - 1) * static_cast<long>(uMacroblockWidth) - 1;
    walk.lLastAddress = lAddress;
    for (;;) {
        // A slice ends where 23 zero bits (stuffing, then a start code) or its bytes do.
        const size_t cLeft = bits.Left();
        // Left() is 0 after an overrun as well, so without the first test a slice cut off inside
        // its header would pass for a whole one.
        if (!bits.Overrun() && (cLeft == 0 || bits.Peek(cLeft < 23 ? unsigned(cLeft) : 23) == 0)) {
            walk.end = SliceEnd::Whole;
            return walk;
        }
        unsigned uIncrement = 0;
        const Walked walked = WalkMacroblock(&bits, coding, &uIncrement);
        if (walked == Walked::Unreadable) {
            walk.end = SliceEnd::Unreadable;
            return walk;
        }
        if (walked == Walked::RanOut) {
            walk.end = SliceEnd::CutShort;
            return walk;
        }
        // Reached only for a complete macroblock, so a broken one never moves the last address. An
        // increment above 1 also counts the macroblocks skipped in between.
        lAddress += static_cast<long>(uIncrement);
        walk.lLastAddress = lAddress;
    }
}

// Walks only the last slice, as its row number already accounts for everything before it. The
// coding fields come from the first picture header found, so the bytes should hold a single
// picture.
std::optional<unsigned long> WholeMacroblocks(const BYTE* p, size_t cb, unsigned uWidth) {
    // A partly filled column counts as a whole one: a width of 360 gives 23 columns, 352 gives 22.
    const unsigned uColumns = (uWidth + 15) / 16;
    size_t i = FindStartCode(p, cb, 0);
    while (i < cb && p[i + 3] != kPictureStartCode) i = FindStartCode(p, cb, i + 1);
    if (i == cb) return std::nullopt;
    const std::optional<PICTURE_CODING> coding = ParsePictureCoding(p + i, cb - i);
    if (!coding) return std::nullopt;
    size_t iLastSlice = cb;
    for (i = FindStartCode(p, cb, i + 4); i < cb; i = FindStartCode(p, cb, i + 4)) {
        if (IsSliceStartCode(p[i + 3])) iLastSlice = i;
    }
    // A picture header without slices is a known count of 0, unlike the cases without a result.
    if (iLastSlice == cb) return 0;
    const SLICE_WALK walk = WalkSlice(p + iLastSlice, cb - iLastSlice, *coding, uColumns);
    if (walk.end == SliceEnd::Unreadable) return std::nullopt;
    // Addresses start at 0, so the count is one more than the last. If the slice of row 3 is cut
    // off inside its first macroblock at 22 columns, 43 + 1 = 44 macroblocks remain, the two rows
    // above it.
    return static_cast<unsigned long>(walk.lLastAddress + 1);
}

}  // namespace tarn::tarnmux
