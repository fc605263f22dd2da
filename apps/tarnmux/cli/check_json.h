// `tarnmux check --json`: the report as one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "apps/systemstream/system_stream_report.h"
#include "apps/tarnmux/mux/timing_notes.h"

// The file, its packs, the first system header's fields, each stream (id, kind, format,
// packets, payload bytes, first and last PTS in seconds), the violations and the timing notes
// (offset, kind, text), and whether the stream is well formed. stream holds the file's bytes,
// for the streams' formats.
nlohmann::ordered_json CheckReportJson(const std::string& name, std::span<const BYTE> stream,
                                       const SYSTEM_STREAM_REPORT& report,
                                       const tarn::tarnmux::TIMING_NOTES& notes);
