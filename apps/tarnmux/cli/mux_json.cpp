/*
 * Turns the figures of a finished mux run into one JSON object and leaves the printing to the
 * caller. MuxSummaryJson walks the streams once, has StreamJson shape each of them and adds up
 * their bytes on the way, and that sum then yields the overhead of the output. The ordered json
 * type keeps the keys in the order they are written here.
 */
#include "apps/tarnmux/cli/mux_json.h"

#include "apps/tarnmux/cli/json_output.h"

using json = nlohmann::ordered_json;
using namespace tarn::tarnmux;

namespace {

json StreamJson(const MUX_STREAM_SUMMARY& stream) {
    // An absent source id or an empty note becomes null instead of dropping its key, so every
    // stream has the same keys.
    return {
        {"id", stream.bStreamId},
        {"id_hex", StreamIdHex(stream.bStreamId)},
        {"kind", stream.kind},
        {"format", stream.format},
        {"frames", stream.nFrames},
        {"bytes", stream.llBytes},
        {"duration", SecondsOfMediaTime(stream.rtDuration)},
        {"start_offset", SecondsOfMediaTime(stream.rtOffset)},
        {"input", stream.input},
        {"input_stream_id", stream.bSourceStreamId ? json(*stream.bSourceStreamId) : json(nullptr)},
        {"note", stream.note.empty() ? json(nullptr) : json(stream.note)}};
}

}  // namespace

json MuxSummaryJson(const std::vector<MUX_STREAM_SUMMARY>& streams,
                    const std::vector<MUX_LEFT_OUT_SUMMARY>& leftOut,
                    const MUX_OUTPUT_SUMMARY& output) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json streamList = json::array();
    LONGLONG llPayload = 0;
    for (const MUX_STREAM_SUMMARY& stream : streams) {
        streamList.push_back(StreamJson(stream));
        llPayload += stream.llBytes;
    }
    json leftOutList = json::array();
    for (const MUX_LEFT_OUT_SUMMARY& left : leftOut) {
        leftOutList.push_back({{"input", left.input},
                               {"padding_packets", left.nPaddingPackets},
                               {"padding_bytes", left.cbPadding},
                               {"other_packets", left.nOtherPackets},
                               {"other_bytes", left.cbOther},
                               {"parts", left.nParts},
                               {"second_reads", left.nSecondReads}});
    }
    // Overhead is what the output holds beyond the streams' own bytes: 1000 bytes written for
    // payloads of 600 and 300 give 100. The pack count is null when it is not known, which differs
    // from 0.
    return {{"streams", streamList},
            {"left_out", leftOutList},
            {"output",
             {{"file", output.output},
              {"bytes", output.llBytes},
              {"packs", output.nPacks ? json(*output.nPacks) : json(nullptr)},
              {"overhead_bytes", output.llBytes - llPayload}}},
            {"timing", output.timing},
            {"input_bytes", output.llInputBytes},
            {"seconds", output.dSeconds}};
}
