// The bit layouts of the MPEG-1 system stream's headers, field by field under the names the
// ISO/IEC 11172-1 syntax tables give them, and the packer that turns values into their bytes:
// most significant bit first, each value cut to its field's width.
#pragma once

#include <array>
#include <cstddef>

#include "platform/win32/types.h"

struct MPEG1_BIT_FIELD {
    const char* pszName;  // as the syntax table writes it; documents the layout
    int nBits;            // 1 to 32; a layout holds at most 64
};

template <size_t nFields>
constexpr int LayoutBits(const std::array<MPEG1_BIT_FIELD, nFields>& layout) {
    int nBits = 0;
    for (const MPEG1_BIT_FIELD& field : layout) nBits += field.nBits;
    return nBits;
}

// The bytes of kLayout holding values, one per field in the layout's order.
template <const auto& kLayout>
constexpr std::array<BYTE, LayoutBits(kLayout) / 8> PackFields(
    const std::array<ULONGLONG, kLayout.size()>& values) {
    constexpr int kBits = LayoutBits(kLayout);
    static_assert(kBits % 8 == 0 && kBits <= 64, "a layout fills whole bytes, at most eight");
    ULONGLONG ullPacked = 0;
    for (size_t i = 0; i < kLayout.size(); ++i) {
        const int nBits = kLayout[i].nBits;
        ullPacked = (ullPacked << nBits) | (values[i] & ((1ull << nBits) - 1));
    }
    std::array<BYTE, kBits / 8> bytes{};
    for (size_t n = 0; n < bytes.size(); ++n) {
        bytes[n] = static_cast<BYTE>(ullPacked >> (kBits - 8 * static_cast<int>(n + 1)));
    }
    return bytes;
}

// A 33-bit time stamp with its 4-bit prefix, as system_clock_reference, presentation_time_stamp
// and decoding_time_stamp all write it.
inline constexpr std::array<MPEG1_BIT_FIELD, 7> kTimeStampLayout = {{
    {"'0010' / '0011' / '0001'", 4},
    {"time_stamp [32..30]", 3},
    {"marker_bit", 1},
    {"time_stamp [29..15]", 15},
    {"marker_bit", 1},
    {"time_stamp [14..0]", 15},
    {"marker_bit", 1},
}};

// mux_rate in the pack header, rate_bound in the system header.
inline constexpr std::array<MPEG1_BIT_FIELD, 3> kRateLayout = {{
    {"marker_bit", 1},
    {"mux_rate / rate_bound", 22},
    {"marker_bit", 1},
}};

// The system header after rate_bound, up to its stream loop.
inline constexpr std::array<MPEG1_BIT_FIELD, 8> kSystemHeaderBoundsLayout = {{
    {"audio_bound", 6},
    {"fixed_flag", 1},
    {"CSPS_flag", 1},
    {"system_audio_lock_flag", 1},
    {"system_video_lock_flag", 1},
    {"marker_bit", 1},
    {"video_bound", 5},
    {"reserved_byte", 8},
}};

// One entry of the system header's stream loop.
inline constexpr std::array<MPEG1_BIT_FIELD, 4> kSystemHeaderStreamLayout = {{
    {"stream_id", 8},
    {"'11'", 2},
    {"STD_buffer_bound_scale", 1},
    {"STD_buffer_size_bound", 13},
}};

// The packet header from stream_id up to its time stamps.
inline constexpr std::array<MPEG1_BIT_FIELD, 5> kPacketHeaderLayout = {{
    {"stream_id", 8},
    {"packet_length", 16},
    {"'01'", 2},
    {"STD_buffer_scale", 1},
    {"STD_buffer_size", 13},
}};

// A 16-bit length: the system header's header_length.
inline constexpr std::array<MPEG1_BIT_FIELD, 1> kHeaderLengthLayout = {{
    {"header_length", 16},
}};
