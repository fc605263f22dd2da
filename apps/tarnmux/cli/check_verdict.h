// What `tarnmux check` concludes, said once and shown the same way in its text and its JSON:
// whether the stream is well formed (and in which layout), and whether --strict passes.
#pragma once

#include <string>
#include <vector>

#include "systemstream/system_stream_report.h"
#include "systemstream/model/timing_notes.h"

// The layout notes' kinds, as the report and its JSON name them.
constexpr const char* kVideoCdZeroFillNote = "video_cd_zero_fill";
constexpr const char* kVideoCdSystemHeadersNote = "video_cd_system_headers";

// A note on what a layout puts into the stream that is not a violation of it.
struct LAYOUT_NOTE {
    ULONGLONG llOffset = 0;
    const char* pszKind = "";
    ULONGLONG nFound = 0;
    std::string text;
};

struct CHECK_VERDICT {
    bool bWellFormed = false;
    bool bVideoCd = false;
    ULONGLONG nViolations = 0;
    ULONGLONG nTimingNotes = 0;
    bool bStrictPasses = false;
    // "well formed; --strict passes", "well formed (Video CD layout); timing notes: 4; --strict
    // fails", "not well formed, 1 violation; --strict fails".
    std::string text;
};

CHECK_VERDICT JudgeCheck(const SYSTEM_STREAM_REPORT& report,
                         const tarn::tarnmux::TIMING_NOTES& notes);

// One note each for the Video CD layout's zero fill and its system headers per stream kind,
// when the reader recognised them.
std::vector<LAYOUT_NOTE> LayoutNotes(const SYSTEM_STREAM_REPORT& report);
