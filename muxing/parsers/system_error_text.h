// The system's own words for a failed file call, as a Linux user expects them ("No such file or
// directory"), from the errno or from the result code it was turned into.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

// The errno that a file call's HRESULT_FROM_WIN32 code stands for; 0 for any other code.
int ErrnoFromResult(HRESULT hr);

// strerror's words for err.
std::string SystemErrorText(int err);

}  // namespace tarn::tarnmux
