// `tarnmux check --json`: the report as one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "systemstream/system_stream_report.h"
#include "systemstream/model/timing_notes.h"

// The version of the JSON's shape, as docs/tarnmux-check.schema.json describes it; raised when
// a field changes its meaning or goes.
constexpr int kCheckJsonSchemaVersion = 1;

// Enough of a stream's first payload for its first sequence header or audio frames.
constexpr size_t kCheckStreamStartBytes = 64 * 1024;

// The schema's version, the file, its packs, the first system header's fields, each stream (id,
// kind, format, packets, payload bytes, first and last PTS in seconds), the violations, the
// layout's notes and the timing notes (offset, kind, stream id, text; counts of all found by
// kind), and the verdict. The streams' formats come from
// the first payload bytes the report kept of each (kCheckStreamStartBytes).
nlohmann::ordered_json CheckReportJson(const std::string& name, const SYSTEM_STREAM_REPORT& report,
                                       const std::vector<std::string>& formats,
                                       const tarn::tarnmux::TIMING_NOTES& notes);
