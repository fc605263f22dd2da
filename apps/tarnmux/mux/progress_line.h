// The progress line of a mux run: one line on standard error, rewritten in place with a
// carriage return, and wiped at the end.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

struct MUX_PROGRESS {
    LONGLONG llBytesRead = 0;
    LONGLONG llBytesTotal = -1;  // -1 when an input's size is not known (a pipe)
    REFERENCE_TIME rtMedia = 0;  // media time every stream has reached
    double dElapsedSeconds = 0;
};

// "42% read, media 0:00:04.2, 12.3 MB/s, 0:00:06 left"; without a known total the percent
// and the time left give way to the bytes read.
std::string ProgressText(const MUX_PROGRESS& progress);

// Media time as H:MM:SS.s.
std::string MediaTimeText(REFERENCE_TIME rt);

class CProgressLine {
public:
    // At most this many updates a second reach the terminal.
    static constexpr int kMaxUpdatesPerSecond = 5;

    CProgressLine(FILE* out, bool bEnabled) : m_Out(out), m_bEnabled(bEnabled) {}
    ~CProgressLine() { Clear(); }
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Rewrites the line unless the last update is too recent.
    void Update(const MUX_PROGRESS& progress);
    // Wipes the line, so that messages and the summary start on a clean one.
    void Clear();

private:
    FILE* m_Out;
    bool m_bEnabled;
    size_t m_cchShown = 0;
    bool m_bShownOnce = false;
    std::chrono::steady_clock::time_point m_LastUpdate;
};

}  // namespace tarn::tarnmux
