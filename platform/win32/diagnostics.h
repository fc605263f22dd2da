// What the platform has to say about failures it also reports by result code (a module that
// cannot be loaded, a server path refused). It never goes to standard error by itself: a
// program that wants the lines, for its trace for example, names a handler.
#pragma once

#include <string>

namespace tarn::win32 {

using DiagnosticHandler = void (*)(const char* line);

// Process-wide; null (the default) drops the lines.
void SetDiagnosticHandler(DiagnosticHandler handler);

// Hands one line (without its line end) to the handler, if there is one.
void ReportDiagnostic(const std::string& line);

}  // namespace tarn::win32
