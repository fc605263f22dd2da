// `tarnmux check --json`: the report as one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "apps/systemstream/system_stream_report.h"
#include "apps/tarnmux/mux/timing_notes.h"

// Enough of a stream's first payload for its first sequence header or audio frames.
constexpr size_t kCheckStreamStartBytes = 64 * 1024;

// The file, its packs, the first system header's fields, each stream (id, kind, format,
// packets, payload bytes, first and last PTS in seconds), the violations and the timing notes
// (offset, kind, text), and whether the stream is well formed. The streams' formats come from
// the first payload bytes the report kept of each (kCheckStreamStartBytes).
nlohmann::ordered_json CheckReportJson(const std::string& name, const SYSTEM_STREAM_REPORT& report,
                                       const tarn::tarnmux::TIMING_NOTES& notes);
