// --trace and --trace-file: the multiplexer's module reads its trace settings from the
// environment when it loads, so they are put there before it is.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

// Sets TARN_TRACE_FLAGS (as 0x and eight hex digits) and TARN_TRACE_FILE for the values given;
// the others stay as the environment has them. False when the environment cannot take them.
bool ApplyTraceSettings(const std::optional<DWORD>& dwFlags,
                        const std::optional<std::string>& file);

}  // namespace tarn::tarnmux
