/*
 * Formats how far a mux run has come and keeps that text on a single terminal line.
 * CProgressLine::Update drops calls that come too soon, has ProgressText build the line, and
 * remembers its length; the next Update and Clear use that length to blank out old characters.
 * Clear also runs from the destructor.
 */
#include "apps/tarnmux/mux/progress_line.h"

#include <string>

namespace tarn::tarnmux {

namespace {

constexpr double kBytesPerMegabyte = 1'000'000.0;

// Takes tenths of a second, not seconds; without bTenths the last digit is cut, not rounded.
std::string ClockText(long long llTenths, bool bTenths) {
    const long long llSeconds = llTenths / 10;
    char sz[48];
    if (bTenths) {
        std::snprintf(sz, sizeof sz, "%lld:%02lld:%02lld.%lld", llSeconds / 3600,
                      llSeconds / 60 % 60, llSeconds % 60, llTenths % 10);
    } else {
        std::snprintf(sz, sizeof sz, "%lld:%02lld:%02lld", llSeconds / 3600, llSeconds / 60 % 60,
                      llSeconds % 60);
    }
    return sz;
}

}  // namespace

// A REFERENCE_TIME counts 100 ns units, so a million make a tenth: 42,000,000 becomes 42 tenths,
// "0:00:04.2". Negative times show as zero.
std::string MediaTimeText(REFERENCE_TIME rt) {
    return ClockText(rt < 0 ? 0 : rt / 1'000'000, true);
}

std::string ProgressText(const MUX_PROGRESS& progress) {
    std::string text;
    char sz[64];
    const bool bKnownTotal = progress.llBytesTotal > 0;
    if (bKnownTotal) {
        // The count is capped at the total, so an input that grew stays at 100%. The division
        // truncates: 999 of 1000 bytes is 99%.
        const LONGLONG llRead = progress.llBytesRead < progress.llBytesTotal
                                    ? progress.llBytesRead
                                    : progress.llBytesTotal;
        std::snprintf(sz, sizeof sz, "%3d%% read",
                      static_cast<int>(llRead * 100 / progress.llBytesTotal));
    } else {
        std::snprintf(sz, sizeof sz, "%.1f MB read",
                      static_cast<double>(progress.llBytesRead) / kBytesPerMegabyte);
    }
    text += sz;
    text += ", media " + MediaTimeText(progress.rtMedia);
    const double dSeconds = progress.dElapsedSeconds;
    if (dSeconds > 0) {
        std::snprintf(sz, sizeof sz, ", %.1f MB/s",
                      static_cast<double>(progress.llBytesRead) / kBytesPerMegabyte / dSeconds);
        text += sz;
    }
    // Assumes the average rate so far holds: 75 of 100 MB in 6 s leaves 6 * 25 / 75 = 2 s. The
    // conditions keep both divisors above zero.
    if (bKnownTotal && progress.llBytesRead > 0 && dSeconds > 0) {
        const LONGLONG llLeft = progress.llBytesTotal - progress.llBytesRead;
        const double dLeft = llLeft > 0 ? dSeconds * static_cast<double>(llLeft) /
                                              static_cast<double>(progress.llBytesRead)
                                        : 0.0;
        text += ", " + ClockText(static_cast<long long>(dLeft + 0.5) * 10, false) + " left";
    }
    return text;
}

void CProgressLine::Update(const MUX_PROGRESS& progress) {
    if (!m_bEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    const auto minGap = std::chrono::milliseconds(1000 / kMaxUpdatesPerSecond);
    // The first update has no earlier time to compare with, so it skips the 200 ms test.
    if (m_bShownOnce && now - m_LastUpdate < minGap) return;
    m_LastUpdate = now;
    m_bShownOnce = true;
    const std::string text = ProgressText(progress);
    // Spaces wipe what a longer earlier line left behind.
    const size_t cchPad = m_cchShown > text.size() ? m_cchShown - text.size() : 0;
    std::fprintf(m_Out, "\r%s%*s", text.c_str(), static_cast<int>(cchPad), "");
    // The line has no newline, so a buffered stream would hold it back.
    std::fflush(m_Out);
    m_cchShown = text.size();
}

void CProgressLine::Clear() {
    if (!m_bEnabled || m_cchShown == 0) return;
    // The last carriage return puts the next message at the left edge.
    std::fprintf(m_Out, "\r%*s\r", static_cast<int>(m_cchShown), "");
    std::fflush(m_Out);
    m_cchShown = 0;
}

}  // namespace tarn::tarnmux
