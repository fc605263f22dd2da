/*
 * Turns the findings of a stream check into the one sentence a user reads, the flags behind it and
 * notes on the Video CD layout. JudgeCheck weighs violations and timing notes; LayoutNotes stands
 * apart from it, so what it returns has no say in whether --strict passes.
 */
#include "apps/tarnmux/cli/check_verdict.h"

namespace {

std::string Plural(ULONGLONG n, const char* pszOne, const char* pszMany) {
    return std::to_string(n) + " " + (n == 1 ? pszOne : pszMany);
}

// Either half may be missing. One filled pack with 20 zero bytes and a cbSector of 2324 gives "20
// zero bytes after 1 pack, to the end of its 2324-byte sector"; fills that differ are shown as "12
// to 20".
std::string ZeroFillText(const VIDEO_CD_LAYOUT& layout) {
    std::string text = "Video CD layout: ";
    if (layout.nFilledPacks != 0) {
        text += layout.cbFillMin == layout.cbFillMax
                    ? std::to_string(layout.cbFillMin)
                    : std::to_string(layout.cbFillMin) + " to " + std::to_string(layout.cbFillMax);
        text += " zero bytes after " + Plural(layout.nFilledPacks, "pack", "packs") +
                ", to the end of " + (layout.nFilledPacks == 1 ? "its " : "their ") +
                std::to_string(layout.cbSector) + "-byte sector";
        if (layout.nZeroSectors != 0) text += ", and ";
    }
    if (layout.nZeroSectors != 0) {
        text += Plural(layout.nZeroSectors, "sector", "sectors") + " of " +
                std::to_string(layout.cbSector) + " zero bytes";
    }
    return text;
}

}  // namespace

CHECK_VERDICT JudgeCheck(const SYSTEM_STREAM_REPORT& report,
                         const tarn::tarnmux::TIMING_NOTES& notes) {
    CHECK_VERDICT verdict;
    verdict.nViolations = report.nViolations;
    verdict.nTimingNotes = notes.nNotes;
    verdict.bWellFormed = report.IsValid();
    verdict.bVideoCd = report.videoCd.Recognised();
    // Strict asks for both: a valid stream with a single timing note is still well formed but
    // fails here.
    verdict.bStrictPasses = verdict.bWellFormed && notes.nNotes == 0;
    const char* pszLayout = verdict.bVideoCd ? " (Video CD layout)" : "";
    verdict.text = verdict.bWellFormed ? std::string("well formed") + pszLayout
                                       : std::string("not well formed") + pszLayout + ", " +
                                             Plural(report.nViolations, "violation", "violations");
    if (notes.nNotes != 0) verdict.text += "; timing notes: " + std::to_string(notes.nNotes);
    verdict.text += verdict.bStrictPasses ? "; --strict passes" : "; --strict fails";
    return verdict;
}

std::vector<LAYOUT_NOTE> LayoutNotes(const SYSTEM_STREAM_REPORT& report) {
    const VIDEO_CD_LAYOUT& layout = report.videoCd;
    std::vector<LAYOUT_NOTE> notes;
    // The offset being set decides whether there is a note, not the counts. nFound adds both sorts
    // of fill, so 3 filled packs and 2 zero sectors give 5.
    if (layout.llFirstFill) {
        notes.push_back({*layout.llFirstFill, kVideoCdZeroFillNote,
                         layout.nFilledPacks + layout.nZeroSectors, ZeroFillText(layout)});
    }
    if (layout.llFirstKindHeader) {
        notes.push_back(
            {*layout.llFirstKindHeader, kVideoCdSystemHeadersNote, layout.nKindHeaders,
             "Video CD layout: one system header per stream kind, the video and the audio "
             "streams listed apart (" +
                 Plural(layout.nKindHeaders, "header", "headers") + " of the other kind)"});
    }
    return notes;
}
