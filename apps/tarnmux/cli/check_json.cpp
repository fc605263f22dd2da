/*
 * Turns a finished stream report into one JSON object, with a helper for each part and a root that
 * joins them. CheckReportJson is the entry: it gets the verdict from JudgeCheck, then hands the
 * report, the formats and the timing notes to the helpers, which read them and share no state. The
 * objects are ordered, so keys come out in the order they are written here. Values the stream
 * lacks mostly appear as null; the details of the first and last pack are left out instead.
 */
#include "apps/tarnmux/cli/check_json.h"

#include <optional>

#include "apps/tarnmux/cli/check_report.h"
#include "apps/tarnmux/cli/check_verdict.h"
#include "apps/tarnmux/cli/json_output.h"

using json = nlohmann::ordered_json;

namespace {

constexpr ULONGLONG kRateUnit = 50;  // mux_rate and rate_bound count 50 bytes per second

// Both branches are wrapped in json so that the conditional has one type. An absent value becomes
// null, while a present 0 stays 0.
json OptionalNumber(const std::optional<ULONGLONG>& value) {
    return value ? json(*value) : json(nullptr);
}

json PacksJson(const SYSTEM_STREAM_REPORT& report) {
    json packs = {{"count", report.nPacks}};
    // Without both packs the object holds the count alone, so a reader must expect first_offset
    // and the keys after it to be missing.
    if (!report.firstPack || !report.lastPack) return packs;
    const PACK_SUMMARY& first = *report.firstPack;
    packs["first_offset"] = first.llOffset;
    packs["mux_rate"] = first.dwMuxRate;
    // kRateUnit is 64 bits wide, which makes the product 64 bits wide too. A rate of 3528 gives
    // 176400.
    packs["mux_rate_bytes_per_second"] = first.dwMuxRate * kRateUnit;
    packs["first_scr"] = SecondsOfClock(first.llScr);
    packs["last_scr"] = SecondsOfClock(report.lastPack->llScr);
    return packs;
}

json SystemHeaderJson(const SYSTEM_STREAM_REPORT& report) {
    // The whole value is null here, not an object with a count of 0.
    if (!report.firstSystemHeader) return nullptr;
    // The fields and the stream entries come from the first header alone; count covers all the
    // headers in the stream.
    const SYSTEM_HEADER_INFO* pFirst = &*report.firstSystemHeader;
    json entries = json::array();
    for (const SYSTEM_HEADER_STREAM& entry : pFirst->streams) {
        // A bound counts units of 1024 bytes when its scale is set and of 128 bytes otherwise: a
        // size of 46 gives 47104 or 5888.
        entries.push_back({{"id", entry.bStreamId},
                           {"id_hex", StreamIdHex(entry.bStreamId)},
                           {"buffer_bound_bytes",
                            ULONGLONG{entry.wBoundSize} * (entry.bBoundScale != 0 ? 1024 : 128)}});
    }
    return {{"count", report.nSystemHeaders},
            {"offset", pFirst->llOffset},
            {"rate_bound", pFirst->dwRateBound},
            {"rate_bound_bytes_per_second", pFirst->dwRateBound * kRateUnit},
            {"audio_bound", pFirst->nAudioBound},
            {"video_bound", pFirst->nVideoBound},
            {"fixed", pFirst->bFixed},
            {"csps", pFirst->bCsps},
            {"audio_lock", pFirst->bAudioLock},
            {"video_lock", pFirst->bVideoLock},
            {"streams", entries}};
}

json StreamsJson(const SYSTEM_STREAM_REPORT& report, const std::vector<std::string>& formats) {
    json streams = json::array();
    for (size_t i = 0; i < report.streams.size(); ++i) {
        const STREAM_PAYLOAD_INFO& info = report.streams[i];
        const std::optional<ULONGLONG>& llFirst = info.llFirstPts;
        const std::optional<ULONGLONG>& llLast = info.llLastPts;
        // Formats are matched to streams by index, so both lists must be in the same order. A list
        // that is too short or an empty entry ends up as a null format.
        const std::string format = i < formats.size() ? formats[i] : std::string();
        // The two PTS values are tested separately, so either can be null without the other.
        streams.push_back({{"id", info.bStreamId},
                           {"id_hex", StreamIdHex(info.bStreamId)},
                           {"kind", JsonStreamKind(info.bStreamId)},
                           {"format", format.empty() ? json(nullptr) : json(format)},
                           {"packets", info.nPackets},
                           {"payload_bytes", info.cbPayload},
                           {"first_pts", llFirst ? json(SecondsOfClock(*llFirst)) : json(nullptr)},
                           {"last_pts", llLast ? json(SecondsOfClock(*llLast)) : json(nullptr)}});
    }
    return streams;
}

// The id becomes a JSON number, so 0xE0 appears as 224; an entry without a stream id gets null.
json StreamIdJson(const std::optional<BYTE>& bStreamId) {
    return bStreamId ? json(*bStreamId) : json(nullptr);
}

json ViolationsJson(const SYSTEM_STREAM_REPORT& report) {
    json list = json::array();
    for (const STREAM_VIOLATION& violation : report.violations) {
        list.push_back({{"offset", violation.llOffset},
                        {"kind", violation.pszKind},
                        {"stream_id", StreamIdJson(violation.bStreamId)},
                        {"text", violation.message}});
    }
    // Starting from json::object() makes an empty set of counts come out as {}; a default json
    // value would come out as null.
    json counts = json::object();
    for (const VIOLATION_COUNT& count : report.violationCounts) {
        counts[count.pszKind] = count.nCount;
    }
    // count is the report's own total and can be larger than the length of first, which holds just
    // the violations the report kept.
    return {{"count", report.nViolations}, {"counts", counts}, {"first", list}};
}

json LayoutJson(const SYSTEM_STREAM_REPORT& report) {
    json list = json::array();
    for (const LAYOUT_NOTE& note : LayoutNotes(report)) {
        list.push_back({{"offset", note.llOffset},
                        {"kind", note.pszKind},
                        {"count", note.nFound},
                        {"text", note.text}});
    }
    const VIDEO_CD_LAYOUT& videoCd = report.videoCd;
    // The name is mpeg1 unless the Video CD layout was recognised. A sector size of 0 means there
    // is none to report and becomes null.
    return {{"name", videoCd.Recognised() ? "video_cd" : "mpeg1"},
            {"sector_bytes", videoCd.cbSector != 0 ? json(videoCd.cbSector) : json(nullptr)},
            {"notes", list}};
}

json VerdictJson(const CHECK_VERDICT& verdict) {
    // The reasons follow the two counts, not bStrictPasses: no violations and 3 timing notes give
    // an array with timing_notes alone, and two zero counts give an empty array.
    json because = json::array();
    if (verdict.nViolations != 0) because.push_back("violations");
    if (verdict.nTimingNotes != 0) because.push_back("timing_notes");
    return {{"well_formed", verdict.bWellFormed},
            {"layout", verdict.bVideoCd ? "video_cd" : "mpeg1"},
            {"violations", verdict.nViolations},
            {"timing_notes", verdict.nTimingNotes},
            {"strict_passes", verdict.bStrictPasses},
            {"strict_fails_because", because},
            {"text", verdict.text}};
}

// Has the same count, counts and first keys as ViolationsJson, but each entry also carries how
// many times its finding occurred.
json NotesJson(const tarn::tarnmux::TIMING_NOTES& notes) {
    json list = json::array();
    for (const tarn::tarnmux::TIMING_NOTE& note : notes.notes) {
        list.push_back({{"offset", note.llOffset},
                        {"kind", note.pszKind},
                        {"stream_id", StreamIdJson(note.bStreamId)},
                        {"count", note.nFound},
                        {"text", note.text}});
    }
    json counts = json::object();
    for (const tarn::tarnmux::TIMING_NOTE_COUNT& count : notes.counts) {
        counts[count.pszKind] = count.nCount;
    }
    return {{"count", notes.nNotes}, {"counts", counts}, {"first", list}};
}

}  // namespace

json CheckReportJson(const std::string& name, const SYSTEM_STREAM_REPORT& report,
                     const std::vector<std::string>& formats,
                     const tarn::tarnmux::TIMING_NOTES& notes) {
    // Judged once, so that well_formed at the root and the one inside verdict come from the same
    // value.
    const CHECK_VERDICT verdict = JudgeCheck(report, notes);
    return {{"schema", kCheckJsonSchemaVersion},
            {"file", name},
            {"bytes", report.cbStream},
            {"packs", PacksJson(report)},
            {"packets", report.nPackets},
            {"end_code_offset", OptionalNumber(report.llEndCodeOffset)},
            {"system_header", SystemHeaderJson(report)},
            {"streams", StreamsJson(report, formats)},
            {"violations", ViolationsJson(report)},
            {"layout", LayoutJson(report)},
            {"notes", NotesJson(notes)},
            {"well_formed", verdict.bWellFormed},
            {"verdict", VerdictJson(verdict)}};
}
