// JSON for scripts (--json): one object on standard output, field names in snake_case, times in
// seconds as numbers, stream ids as numbers with their "0xE0" spelling beside them.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/win32/types.h"

// Writes value and a newline; false when the output fails. Bytes of names that are not UTF-8
// are replaced rather than refused.
bool PrintJson(const nlohmann::ordered_json& value, FILE* out);

double SecondsOfClock(ULONGLONG llTicks);          // 90 kHz units
double SecondsOfMediaTime(REFERENCE_TIME rtTime);  // 100 ns units
std::string StreamIdHex(BYTE bStreamId);
// "video", "audio", "padding", "private", "reserved".
const char* JsonStreamKind(BYTE bStreamId);
