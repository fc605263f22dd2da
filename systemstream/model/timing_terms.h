// The terms the timing notes of `tarnmux check` are put in: the 90 kHz clock, when a byte of
// the stream enters the decoder, and the words of a note.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

constexpr double kClockRate = 90000.0;

// The clock of a pack: the SCR its header gives and the mux_rate its bytes enter at.
struct PACK_CLOCK {
    ULONGLONG llOffset = 0;
    ULONGLONG llScr = 0;
    DWORD dwMuxRate = 0;  // units of 50 bytes per second
};

// When the byte at llOffset of the stream, in the pack, enters the decoder: the pack's SCR,
// then mux_rate on; none when the pack declares no rate.
std::optional<double> ArrivalTicks(const PACK_CLOCK& pack, ULONGLONG llOffset);

double Seconds(double dTicks);

std::string NoteWords(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarn::tarnmux
