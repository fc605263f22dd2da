/*
 * Writes JSON text to a stream and converts clock values and stream ids to the forms used in it.
 */
#include "apps/tarnmux/cli/json_output.h"

#include <exception>

bool PrintJson(const nlohmann::ordered_json& value, FILE* out) {
    try {
        const std::string text =
            value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        // The flush pushes buffered text out, so a full disk or closed pipe shows up in this
        // result instead of going unnoticed.
        return std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// 45000 ticks give 0.5 seconds.
double SecondsOfClock(ULONGLONG llTicks) { return static_cast<double>(llTicks) / 90000.0; }

double SecondsOfMediaTime(REFERENCE_TIME rtTime) { return static_cast<double>(rtTime) / 1e7; }

std::string StreamIdHex(BYTE bStreamId) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "0x%02X", bStreamId);
    return sz;
}

// The ranges include both ends: 0xDF is audio, 0xE0 video.
const char* JsonStreamKind(BYTE bStreamId) {
    if (bStreamId >= 0xE0 && bStreamId <= 0xEF) return "video";
    if (bStreamId >= 0xC0 && bStreamId <= 0xDF) return "audio";
    if (bStreamId == 0xBE) return "padding";
    if (bStreamId == 0xBD || bStreamId == 0xBF) return "private";
    return "reserved";
}
