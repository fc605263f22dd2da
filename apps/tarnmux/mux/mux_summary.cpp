/*
 * Writes the closing report of a mux run as text, working only from the records handed in.
 * PrintMuxSummary takes the streams first, adding up their payload bytes and finding the longest
 * duration as it prints them. The lines on the output come last because they need both results:
 * the payload total gives the overhead, the longest duration the speed against real time. Nothing
 * is kept between calls.
 */
#include "apps/tarnmux/mux/mux_summary.h"

namespace tarn::tarnmux {

namespace {

using LL = long long;
using ULL = unsigned long long;

// REFERENCE_TIME counts units of 100 ns, so 15,000,000 of them print as 1.500 s.
constexpr double kUnitsPerSecond = 10'000'000.0;
// Decimal megabytes, for the read speed; the bound printed for second reads is in binary MiB.
constexpr double kBytesPerMegabyte = 1'000'000.0;

double Seconds(REFERENCE_TIME rt) { return static_cast<double>(rt) / kUnitsPerSecond; }

}  // namespace

void PrintMuxSummary(FILE* out, const std::vector<MUX_STREAM_SUMMARY>& streams,
                     const std::vector<MUX_LEFT_OUT_SUMMARY>& leftOut,
                     const MUX_OUTPUT_SUMMARY& output) {
    LONGLONG llPayload = 0;
    REFERENCE_TIME rtLongest = 0;
    std::fprintf(out, "streams: %zu\n", streams.size());
    for (const MUX_STREAM_SUMMARY& stream : streams) {
        // The parenthesis opened at the end of this format stays open for the optional source id
        // and offset, and is closed below.
        std::fprintf(
            out, "  0x%02X %s: %s, %lu %s, %lld bytes, %.3f s (%s", stream.bStreamId,
            stream.kind.c_str(), stream.format.c_str(), static_cast<unsigned long>(stream.nFrames),
            stream.kind == "video" ? "pictures" : "frames", static_cast<LL>(stream.llBytes),
            Seconds(stream.rtDuration), stream.input.c_str());
        // Tests that an id is present, not its value: an id of 0 would be printed too.
        if (stream.bSourceStreamId) std::fprintf(out, " stream 0x%02X", *stream.bSourceStreamId);
        if (stream.rtOffset != 0) std::fprintf(out, ", starts at %.3f s", Seconds(stream.rtOffset));
        std::fputs(")\n", out);
        if (!stream.note.empty()) std::fprintf(out, "       %s\n", stream.note.c_str());
        llPayload += stream.llBytes;
        // The longest duration is kept rather than a sum, since the streams play side by side;
        // start offsets are not added to it.
        if (stream.rtDuration > rtLongest) rtLongest = stream.rtDuration;
    }
    for (const MUX_LEFT_OUT_SUMMARY& left : leftOut) {
        std::fprintf(out,
                     "  left out of %s: %llu padding packets (%llu bytes), %llu private or "
                     "reserved packets (%llu bytes)\n",
                     left.input.c_str(), static_cast<ULL>(left.nPaddingPackets),
                     static_cast<ULL>(left.cbPadding), static_cast<ULL>(left.nOtherPackets),
                     static_cast<ULL>(left.cbOther));
        if (left.nParts > 1) {
            std::fprintf(out, "  %s holds %lu parts joined end to end, played one after the other\n",
                         left.input.c_str(), static_cast<unsigned long>(left.nParts));
        }
        if (left.nSecondReads > 0) {
            // The shift drops any part of a MiB: 8,388,608 bytes print as 8.
            std::fprintf(out,
                         "  %s: %lu of its streams lay more than %llu MiB from the others in the "
                         "file and were read again on their own\n",
                         left.input.c_str(), static_cast<unsigned long>(left.nSecondReads),
                         static_cast<ULL>(left.cbHeldBound >> 20));
        }
    }
    std::fprintf(out, "output: %s, %lld bytes", output.output.c_str(),
                 static_cast<LL>(output.llBytes));
    if (output.nPacks)
        std::fprintf(out, ", %llu packs", static_cast<unsigned long long>(*output.nPacks));
    // Whatever in the output is not payload: 1,000,000 bytes written for 980,000 of payload give
    // 20,000, or 2.00%.
    const LONGLONG llOverhead = output.llBytes - llPayload;
    // An output of no bytes gets a share of 0 instead of a division by zero.
    const double dShare = output.llBytes > 0 ? 100.0 * static_cast<double>(llOverhead) /
                                                   static_cast<double>(output.llBytes)
                                             : 0.0;
    std::fprintf(out, ", overhead %lld bytes (%.2f%%)\n", static_cast<LL>(llOverhead), dShare);
    // Any value but "block" prints as decoder timing.
    std::fprintf(out, "timing: %s\n",
                 output.timing == "block"
                     ? "block (each block's time as its SCR, mux rate 14062)"
                     : "decoder (for the standard's system target decoder)");
    std::fprintf(out, "time: %.3f s", output.dSeconds);
    // Both speeds divide by the run's time, so a run timed at 0 prints neither. With 50,000,000
    // bytes read in 2 s and a longest stream of 120 s, they are 25.0 MB/s and 60x.
    if (output.dSeconds > 0) {
        std::fprintf(out, ", %.1f MB/s read, %.0fx real time",
                     static_cast<double>(output.llInputBytes) / kBytesPerMegabyte / output.dSeconds,
                     Seconds(rtLongest) / output.dSeconds);
    }
    std::fputs("\n", out);
}

}  // namespace tarn::tarnmux
