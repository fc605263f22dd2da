/*
 * Changes the process-wide SIGXFSZ disposition only while it is still the default, so a repeated
 * call finds nothing to do.
 */
#include "muxing/filters/file_size_signal.h"

#include <csignal>

namespace tarn::tarnmux {

void IgnoreFileSizeSignal() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace tarn::tarnmux
