// The words behind a result, kept per thread for tarn_mux_reason(): each call into the library
// starts with none and leaves the words of what went wrong.
#pragma once

#include <string>

#include "libtarnmux/include/tarn/mux.h"
#include "platform/win32/result_codes.h"

namespace tarn::libtarnmux {

void ClearReason();
// Keeps the words and returns result, so that callers can `return Refuse(...)`.
tarn_mux_result Refuse(tarn_mux_result result, std::string words);
// words, then the code's name: "cannot create the output (0x80070005 E_ACCESSDENIED)".
std::string WordsWithCode(const std::string& words, HRESULT hr);
const char* LastReason();

}  // namespace tarn::libtarnmux
