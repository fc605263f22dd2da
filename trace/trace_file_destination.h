// The trace file destination: the module's link to the writer shared by the process.
#pragma once

class CTraceWriter;

// The module's trace file writer, attaching on first use; null when there is none.
CTraceWriter* GetTraceFileWriter();
// Hands one finished line to the writer.
void AppendTraceFileLine(CTraceWriter* writer, const char* line);
// Writes the module's pending lines and lets go of the writer; the next line attaches again.
// For DllCanUnloadNow when it is about to answer S_OK.
void DetachTraceFile();
// For module unload: detaches for good.
void CloseTraceFile();
