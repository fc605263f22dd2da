#include "systemstream/model/timing_terms.h"

#include <cstdarg>
#include <cstdio>

namespace tarn::tarnmux {

namespace {

constexpr ULONGLONG kRateUnit = 50;  // mux_rate counts 50 bytes per second
// The SCR field's last byte, which arrives at the time the SCR gives, from the pack's start.
constexpr ULONGLONG kScrEndInPack = 9;

}  // namespace

std::optional<double> ArrivalTicks(const PACK_CLOCK& pack, ULONGLONG llOffset) {
    const ULONGLONG llRate = ULONGLONG{pack.dwMuxRate} * kRateUnit;
    if (llRate == 0) return std::nullopt;
    const double dBytes = double(llOffset) - double(pack.llOffset + kScrEndInPack);
    return double(pack.llScr) + dBytes * kClockRate / double(llRate);
}

double Seconds(double dTicks) { return dTicks / kClockRate; }

std::string NoteWords(const char* pszFormat, ...) {
    char sz[320];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    return sz;
}

}  // namespace tarn::tarnmux
