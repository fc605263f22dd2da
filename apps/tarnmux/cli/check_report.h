// The text `tarnmux check` prints for what reading a system stream found.
#pragma once

#include <cstdio>

#include "apps/systemstream/system_stream_report.h"
#include "apps/tarnmux/mux/timing_notes.h"

// Prints the size, packs, end code, system header, streams and the kept violations of report,
// read from the file shown as pszName, then the kept timing notes and their counts by kind, to
// out.
void PrintSystemStreamReport(const char* pszName, const SYSTEM_STREAM_REPORT& report,
                             const tarn::tarnmux::TIMING_NOTES& notes, FILE* out);
