// What every run of the multiplexer must produce, read back with the system stream parser: a
// stream without a single violation, or, for a run that was stopped or failed before its end,
// such a stream cut short (the one complaint is then a truncation or the missing end code at
// the very end). Every packet belongs to a stream the run numbered, holds at most 61440 payload
// bytes and sits alone in its pack; only the first pack carries the system header.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "apps/systemstream/system_stream_report.h"

enum class MuxOutputEnd {
    Complete,   // the end code must be there
    MayBeCut,   // a prefix of a stream is enough
};

// Empty when the bytes keep every rule; else the first problems in words. An empty run (no
// byte written) passes unless the end is required. The report, when asked for, holds what the
// parser found (packs and packets recorded, payloads collected).
std::string CheckMuxOutput(std::span<const BYTE> stream, const std::vector<BYTE>& streamIds,
                           MuxOutputEnd end, SYSTEM_STREAM_REPORT* pReport = nullptr);
