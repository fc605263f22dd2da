// The words behind a result, kept per thread for tarn_mux_reason() with the errno behind them
// for tarn_mux_errno(): each call into the library starts with none and leaves the words of what
// went wrong.
#pragma once

#include <string>

#include "libtarnmux/include/tarn/mux.h"
#include "platform/win32/result_codes.h"

namespace tarn::libtarnmux {

void ClearReason();
// Keeps the words and returns result, so that callers can `return Refuse(...)`.
tarn_mux_result Refuse(tarn_mux_result result, std::string words);
// The same for a failed system call: the words are followed by the system's own for err
// ("cannot write the output: Broken pipe"), and err is kept for tarn_mux_errno().
tarn_mux_result RefuseWithErrno(tarn_mux_result result, const std::string& words, int err);
// words, then the system's words for err: "cannot create x.mpg: No such file or directory".
std::string WordsWithErrno(const std::string& words, int err);
// words, then the code's name, for failures no system call is behind:
// "cannot set up the multiplexer (0x8007000E E_OUTOFMEMORY)".
std::string WordsWithCode(const std::string& words, HRESULT hr);
// Sets the errno kept with the thread's reason (after Refuse, which leaves it as it was).
void SetReasonErrno(int err);
const char* LastReason();
int LastErrno();

}  // namespace tarn::libtarnmux
