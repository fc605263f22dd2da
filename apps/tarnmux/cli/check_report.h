// The text `tarnmux check` prints for what reading a system stream found.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "systemstream/system_stream_report.h"
#include "systemstream/model/timing_model.h"
#include "systemstream/model/timing_notes.h"

// Each stream's format in words, in the order of report.streams: from its first payload bytes,
// with the bit rate of all its audio frames that the timing model found ("VBR, average 51.8
// kb/s"); empty where the bytes do not tell.
std::vector<std::string> StreamFormats(const SYSTEM_STREAM_REPORT& report,
                                       const tarn::tarnmux::CTimingModel& timing);

// Prints the size, packs, end code, system header, streams (with formats, as StreamFormats
// gives them) and the kept violations of report, read from the file shown as pszName, then the
// layout's and the kept timing notes with their counts by kind, and the verdict, to out.
void PrintSystemStreamReport(const char* pszName, const SYSTEM_STREAM_REPORT& report,
                             const std::vector<std::string>& formats,
                             const tarn::tarnmux::TIMING_NOTES& notes, FILE* out);
