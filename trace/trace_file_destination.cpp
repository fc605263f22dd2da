#include "trace/trace_file_destination.h"

// No file writer is built into the module yet: lines go to the debugger output only.
CTraceWriter* GetTraceFileWriter() { return nullptr; }

void AppendTraceFileLine(CTraceWriter*, const char*) {}
