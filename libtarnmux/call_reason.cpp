/*
 * Holds one string per thread, which Refuse fills, ClearReason empties and LastReason exposes
 * without copying, so threads need no lock and cannot overwrite each other's words.
 */
#include "libtarnmux/call_reason.h"

#include "trace/value_text.h"

namespace tarn::libtarnmux {

namespace {

thread_local std::string t_reason;

}  // namespace

void ClearReason() { t_reason.clear(); }

tarn_mux_result Refuse(tarn_mux_result result, std::string words) {
    t_reason = std::move(words);
    return result;
}

std::string WordsWithCode(const std::string& words, HRESULT hr) {
    return words + " (" + HResultName(hr) + ")";
}

const char* LastReason() { return t_reason.c_str(); }

}  // namespace tarn::libtarnmux
