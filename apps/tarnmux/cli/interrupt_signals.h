// SIGINT and SIGTERM while a mux runs: the first one asks the run to stop, so that the output is
// abandoned cleanly and tarnmux exits 128 + the signal; a second one ends the process at once.
#pragma once

class CInterruptSignals {
public:
    // Installs the handlers; the destructor puts back what was there before.
    CInterruptSignals();
    ~CInterruptSignals();
    CInterruptSignals(const CInterruptSignals&) = delete;
    CInterruptSignals& operator=(const CInterruptSignals&) = delete;

    // The signal that asked the run to stop, or 0.
    static int Received();
};

// "SIGINT", "SIGTERM", or "signal N".
const char* SignalName(int signal);
