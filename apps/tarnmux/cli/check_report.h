// The text `tarnmux check` prints for what reading a system stream found.
#pragma once

#include <cstdio>

#include "apps/systemstream/system_stream_report.h"

// Prints the size, packs, end code, system header, streams and the kept violations of report,
// read from the file shown as pszName, to out.
void PrintSystemStreamReport(const char* pszName, const SYSTEM_STREAM_REPORT& report, FILE* out);
