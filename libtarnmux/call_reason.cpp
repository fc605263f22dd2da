/*
 * Keeps the words and errno behind a failed call in thread-local variables, so threads cannot
 * overwrite each other's. Refuse sets the words alone, RefuseWithErrno sets both, and ClearReason
 * empties both.
 */
#include "libtarnmux/call_reason.h"

#include <cstring>

#include "trace/value_text.h"

namespace tarn::libtarnmux {

namespace {

thread_local std::string t_reason;
thread_local int t_errno = 0;

}  // namespace

void ClearReason() {
    t_reason.clear();
    t_errno = 0;
}

tarn_mux_result Refuse(tarn_mux_result result, std::string words) {
    t_reason = std::move(words);
    return result;
}

tarn_mux_result RefuseWithErrno(tarn_mux_result result, const std::string& words, int err) {
    t_errno = err;
    return Refuse(result, WordsWithErrno(words, err));
}

std::string WordsWithErrno(const std::string& words, int err) {
    char buffer[256];
    // The GNU strerror_r: the words may be a static string rather than the buffer.
    const char* pszWords = strerror_r(err, buffer, sizeof(buffer));
    return words + ": " + pszWords;
}

std::string WordsWithCode(const std::string& words, HRESULT hr) {
    return words + " (" + HResultName(hr) + ")";
}

void SetReasonErrno(int err) { t_errno = err; }

// The pointer is into this thread's t_reason, so the thread's next ClearReason or Refuse can make
// it stale.
const char* LastReason() { return t_reason.c_str(); }

int LastErrno() { return t_errno; }

}  // namespace tarn::libtarnmux
