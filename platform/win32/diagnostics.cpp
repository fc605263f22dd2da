/*
 * Passes diagnostic lines to a handler held in an atomic.
 */
#include "platform/win32/diagnostics.h"

#include <atomic>

namespace tarn::win32 {

namespace {

std::atomic<DiagnosticHandler> g_handler{nullptr};

}  // namespace

void SetDiagnosticHandler(DiagnosticHandler handler) { g_handler.store(handler); }

void ReportDiagnostic(const std::string& line) {
    // Loaded once, so a concurrent change to null cannot come between test and call.
    const DiagnosticHandler handler = g_handler.load();
    if (handler != nullptr) handler(line.c_str());
}

}  // namespace tarn::win32
