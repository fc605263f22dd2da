/*
 * Writes the readable form of a check to a C stream, one section after another, and ends with the
 * result line. PrintSystemStreamReport fixes the order of the sections and passes the same report
 * to each helper; the helpers keep no state and write straight to the output. StreamFormats is run
 * beforehand by the caller, and its list is matched to the report's streams by position. The
 * verdict's words come from JudgeCheck, as they do in the JSON form.
 */
#include "apps/tarnmux/cli/check_report.h"

#include <optional>

#include "apps/tarnmux/cli/check_verdict.h"
#include "apps/tarnmux/cli/messages.h"
#include "muxing/graph/stream_description.h"

namespace {

using ULL = unsigned long long;

constexpr ULONGLONG kClockRate = 90000;
constexpr ULONGLONG kRateUnit = 50;  // mux_rate and rate_bound count 50 bytes per second

// A 90 kHz clock value as seconds, to the microsecond, without floating point.
void PrintSeconds(FILE* out, ULONGLONG llTicks) {
    // The operators run from left to right, so the remainder is scaled before it is divided and
    // keeps its precision. 135000 ticks print as 1.500000 and a single tick as 0.000011, rounded
    // down. The remainder is below 90000, so the product can't overflow 64 bits.
    std::fprintf(out, "%llu.%06llu s", static_cast<ULL>(llTicks / kClockRate),
                 static_cast<ULL>(llTicks % kClockRate * 1000000 / kClockRate));
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

// The scale picks the unit: a size of 46 means 47104 bytes when it is set and 5888 when it is 0.
// SystemHeaderJson does the same sum, so a change here belongs there too.
ULONGLONG BufferBoundBytes(BYTE bScale, WORD wSize) {
    return static_cast<ULONGLONG>(wSize) * (bScale != 0 ? 1024 : 128);
}

void PrintPacks(const SYSTEM_STREAM_REPORT& report, FILE* out) {
    std::fprintf(out, "packs: %llu\n", static_cast<ULL>(report.nPacks));
    // Both summaries are needed. In a stream with a single pack, the two lines can describe the
    // same one.
    if (report.firstPack && report.lastPack) {
        const PACK_SUMMARY& first = *report.firstPack;
        // The line is left open after SCR because PrintSeconds writes to the stream itself rather
        // than returning text.
        std::fprintf(out, "  first at offset %llu, mux rate %lu (%llu bytes/s), SCR ",
                     static_cast<ULL>(first.llOffset), static_cast<unsigned long>(first.dwMuxRate),
                     static_cast<ULL>(first.dwMuxRate * kRateUnit));
        PrintSeconds(out, first.llScr);
        std::fputs("\n", out);
        const PACK_SUMMARY& last = *report.lastPack;
        std::fprintf(out, "  last at offset %llu, SCR ", static_cast<ULL>(last.llOffset));
        PrintSeconds(out, last.llScr);
        std::fputs("\n", out);
    }
    std::fprintf(out, "packets: %llu\n", static_cast<ULL>(report.nPackets));
    // The offset is optional, so an end code at offset 0 still counts as present.
    if (report.llEndCodeOffset) {
        std::fprintf(out, "end code: at offset %llu\n", static_cast<ULL>(*report.llEndCodeOffset));
    } else {
        std::fputs("end code: missing\n", out);
    }
}

void PrintSystemHeader(const SYSTEM_STREAM_REPORT& report, FILE* out) {
    if (!report.firstSystemHeader) {
        std::fputs("system header: none\n", out);
        return;
    }
    // Points into the report, which outlives this call. The count printed next covers all the
    // headers, while the other fields belong to the first.
    const SYSTEM_HEADER_INFO* pFirst = &*report.firstSystemHeader;
    std::fprintf(out,
                 "system header: %llu in the stream, the first at offset %llu\n"
                 "  rate bound %lu (%llu bytes/s), audio bound %u, video bound %u\n"
                 "  fixed %s, CSPS %s, audio lock %s, video lock %s\n",
                 static_cast<ULL>(report.nSystemHeaders), static_cast<ULL>(pFirst->llOffset),
                 static_cast<unsigned long>(pFirst->dwRateBound),
                 static_cast<ULL>(pFirst->dwRateBound * kRateUnit), pFirst->nAudioBound,
                 pFirst->nVideoBound, YesNo(pFirst->bFixed), YesNo(pFirst->bCsps),
                 YesNo(pFirst->bAudioLock), YesNo(pFirst->bVideoLock));
    for (const SYSTEM_HEADER_STREAM& entry : pFirst->streams) {
        std::fprintf(out, "  stream 0x%02X (%s): buffer bound %llu bytes\n", entry.bStreamId,
                     StreamKindText(entry.bStreamId),
                     static_cast<ULL>(BufferBoundBytes(entry.bBoundScale, entry.wBoundSize)));
    }
}

void PrintStreams(const SYSTEM_STREAM_REPORT& report, const std::vector<std::string>& formats,
                  FILE* out) {
    std::fprintf(out, "streams: %zu\n", report.streams.size());
    for (size_t i = 0; i < report.streams.size(); ++i) {
        const STREAM_PAYLOAD_INFO& stream = report.streams[i];
        // A format brings its own comma and space, so a stream without one leaves no stray
        // punctuation. The index test allows a formats list shorter than the streams.
        const std::string format =
            i < formats.size() && !formats[i].empty() ? formats[i] + ", " : std::string();
        std::fprintf(out, "  0x%02X %s: %s%llu packet%s, %llu payload bytes", stream.bStreamId,
                     StreamKindText(stream.bStreamId), format.c_str(),
                     static_cast<ULL>(stream.nPackets), stream.nPackets == 1 ? "" : "s",
                     static_cast<ULL>(stream.cbPayload));
        // A range is printed when both ends are known; with just one of them the line says there
        // is no PTS.
        if (stream.llFirstPts && stream.llLastPts) {
            std::fputs(", PTS ", out);
            PrintSeconds(out, *stream.llFirstPts);
            std::fputs(" to ", out);
            PrintSeconds(out, *stream.llLastPts);
        } else {
            std::fputs(", no PTS", out);
        }
        std::fputs("\n", out);
    }
}

void PrintViolations(const SYSTEM_STREAM_REPORT& report, FILE* out) {
    std::fprintf(out, "violations: %llu\n", static_cast<ULL>(report.nViolations));
    for (const STREAM_VIOLATION& violation : report.violations) {
        std::fprintf(out, "  at offset %llu: %s\n", static_cast<ULL>(violation.llOffset),
                     violation.message.c_str());
    }
    // The report can count more violations than it keeps: with 25 counted and 20 kept, this prints
    // that there are 5 more. The comparison also keeps the unsigned subtraction from wrapping
    // round.
    if (report.nViolations > report.violations.size()) {
        std::fprintf(out, "  and %llu more\n",
                     static_cast<ULL>(report.nViolations - report.violations.size()));
    }
}

void PrintLayoutNotes(const SYSTEM_STREAM_REPORT& report, FILE* out) {
    const std::vector<LAYOUT_NOTE> notes = LayoutNotes(report);
    // This section vanishes when it has nothing to say, unlike the violations and timing notes,
    // which print a count of 0.
    if (notes.empty()) return;
    std::fprintf(out, "layout notes: %zu\n", notes.size());
    for (const LAYOUT_NOTE& note : notes) {
        std::fprintf(out, "  %s at offset %llu: %s\n", note.pszKind,
                     static_cast<ULL>(note.llOffset), note.text.c_str());
    }
}

void PrintTimingNotes(const tarn::tarnmux::TIMING_NOTES& notes, FILE* out) {
    std::fprintf(out, "timing notes: %llu\n", static_cast<ULL>(notes.nNotes));
    for (const tarn::tarnmux::TIMING_NOTE& note : notes.notes) {
        std::fprintf(out, "  %s at offset %llu: %s\n", note.pszKind,
                     static_cast<ULL>(note.llOffset), note.text.c_str());
    }
    // The totals by kind come from counts, not from the notes listed above.
    if (!notes.counts.empty()) {
        std::fputs("  in all:", out);
        // Starts as a space and turns into a comma and a space after the first item, so the list
        // has no comma at either end.
        const char* pszSeparator = " ";
        for (const tarn::tarnmux::TIMING_NOTE_COUNT& count : notes.counts) {
            std::fprintf(out, "%s%llu %s", pszSeparator, static_cast<ULL>(count.nCount),
                         count.pszKind);
            pszSeparator = ", ";
        }
        std::fputs("\n", out);
    }
}

}  // namespace

std::vector<std::string> StreamFormats(const SYSTEM_STREAM_REPORT& report,
                                       const tarn::tarnmux::CTimingModel& timing) {
    std::vector<std::string> formats;
    // Adds one entry per stream, even if the description is empty, because the printing and JSON
    // code look formats up by the stream's index. Each is worked out from the payload bytes the
    // report kept and the audio bit rate the timing model gives for that id.
    for (const STREAM_PAYLOAD_INFO& stream : report.streams) {
        formats.push_back(tarn::tarnmux::DescribeStreamStart(
            stream.bStreamId, stream.start.data(), stream.start.size(),
            timing.AudioBitRate(stream.bStreamId)));
    }
    return formats;
}

void PrintSystemStreamReport(const char* pszName, const SYSTEM_STREAM_REPORT& report,
                             const std::vector<std::string>& formats,
                             const tarn::tarnmux::TIMING_NOTES& notes, FILE* out) {
    std::fprintf(out, "file: %s (%llu bytes)\n", pszName, static_cast<ULL>(report.cbStream));
    PrintPacks(report, out);
    PrintSystemHeader(report, out);
    PrintStreams(report, formats, out);
    PrintViolations(report, out);
    PrintLayoutNotes(report, out);
    PrintTimingNotes(notes, out);
    // The verdict weighs the violations and the timing notes together, so it needs both arguments
    // even though their sections are already printed.
    std::fprintf(out, "result: %s\n", JudgeCheck(report, notes).text.c_str());
}
