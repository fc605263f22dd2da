/*
 * Records SIGINT or SIGTERM in a process-wide flag that the run polls through Received. The saved
 * actions are global too, so two CInterruptSignals must not overlap: the second would save the
 * first one's handler.
 */
#include "apps/tarnmux/cli/interrupt_signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_nReceived = 0;
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

// Only a sig_atomic_t store, which is allowed wherever the signal lands.
void OnInterrupt(int signal) { g_nReceived = signal; }

void Install(int signal, struct sigaction* pPrevious) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The handler is dropped when it runs: a second signal meets the default and ends tarnmux.
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, pPrevious);
}

}  // namespace

CInterruptSignals::CInterruptSignals() {
    // Cleared before the handlers go in, so a signal arriving during installation still counts.
    g_nReceived = 0;
    Install(SIGINT, &g_previousInt);
    Install(SIGTERM, &g_previousTerm);
}

CInterruptSignals::~CInterruptSignals() {
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
}

int CInterruptSignals::Received() { return g_nReceived; }

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}
