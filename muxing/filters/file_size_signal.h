// The file-size limit (RLIMIT_FSIZE) met by a write: SIGXFSZ would end the process without a
// word; ignored, the write fails with EFBIG and the writer can say so.
#pragma once

namespace tarn::tarnmux {

// Ignores SIGXFSZ, unless the application has installed a handler of its own.
void IgnoreFileSizeSignal();

}  // namespace tarn::tarnmux
