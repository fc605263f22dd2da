/*
 * Formats the flags and hands them and the file name to setenv with overwriting on; it stops at
 * the first failure, so the flags may already be set when it returns false.
 */
#include "apps/tarnmux/mux/trace_environment.h"

#include <cstdio>
#include <cstdlib>

namespace tarn::tarnmux {

bool ApplyTraceSettings(const std::optional<DWORD>& dwFlags,
                        const std::optional<std::string>& file) {
    if (dwFlags) {
        // "0x", eight digits and the terminator take 11 of these bytes.
        char szFlags[16];
        std::snprintf(szFlags, sizeof szFlags, "0x%08lX", static_cast<unsigned long>(*dwFlags));
        if (setenv("TARN_TRACE_FLAGS", szFlags, 1) != 0) return false;
    }
    if (file && setenv("TARN_TRACE_FILE", file->c_str(), 1) != 0) return false;
    return true;
}

}  // namespace tarn::tarnmux
