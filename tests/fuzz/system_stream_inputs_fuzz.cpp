// System streams read as tarnmux inputs and checked for timing: every packet the packet reader
// hands out lies in the input in order, with its payload's bytes; a stream's payload source
// gives exactly its packets' payload whatever the reads' sizes; and the decoder model of
// `tarnmux check` places each note in the input.
#include <vector>

#include "systemstream/system_stream_parser.h"
#include "systemstream/model/timing_model.h"
#include "muxing/parsers/stream_payload_source.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using tarn::tarnmux::SystemStreamPacket;

// Every packet, and the payload of each stream in order.
std::vector<std::vector<BYTE>> ReadPackets(const BYTE* pData, size_t cbData) {
    tarn::fuzz::CPieceByteSource source(pData, cbData);
    tarn::tarnmux::CSystemStreamPacketReader reader(&source);
    std::vector<std::vector<BYTE>> payloads(256);
    LONGLONG llNext = 0;
    SystemStreamPacket packet;
    HRESULT hr;
    while ((hr = reader.Next(&packet)) == S_OK) {
        FUZZ_CHECK(packet.llOffset >= llNext);
        FUZZ_CHECK(packet.bStreamId >= 0xBC);
        FUZZ_CHECK(static_cast<size_t>(packet.llOffset) + 6 + packet.cbPayload <= cbData);
        FUZZ_CHECK(packet.cbPayload <= 65535);
        std::vector<BYTE>& payload = payloads[packet.bStreamId];
        payload.insert(payload.end(), packet.pPayload, packet.pPayload + packet.cbPayload);
        llNext = packet.llOffset + 6;
    }
    FUZZ_CHECK(hr == S_FALSE);
    FUZZ_CHECK(reader.Damage().size() <= reader.DamageCount());
    for (const tarn::tarnmux::SystemStreamDamage& damage : reader.Damage()) {
        FUZZ_CHECK(static_cast<size_t>(damage.llOffset) <= cbData);
        FUZZ_CHECK(!damage.text.empty());
    }
    return payloads;
}

void CheckPayloadSource(const BYTE* pData, size_t cbData, BYTE bStreamId,
                        const std::vector<BYTE>& expected) {
    tarn::tarnmux::CStreamPayloadSource source(
        std::make_unique<tarn::fuzz::CPieceByteSource>(pData, cbData), bStreamId);
    std::vector<BYTE> got;
    std::vector<BYTE> buffer(1 + cbData % 5000);
    size_t cbRead = 0;
    while (source.Read(buffer.data(), buffer.size(), &cbRead) == S_OK && cbRead != 0) {
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cbRead));
    }
    FUZZ_CHECK(got == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* pData, size_t cbData) {
    const std::vector<std::vector<BYTE>> payloads = ReadPackets(pData, cbData);
    for (int bId = 0xC0; bId <= 0xEF; ++bId) {
        if (!payloads[bId].empty()) CheckPayloadSource(pData, cbData, BYTE(bId), payloads[bId]);
    }
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bRecordPacks = false;
    options.bRecordPackets = false;
    options.bCollectPayload = false;
    SYSTEM_STREAM_REPORT report;
    tarn::tarnmux::CTimingModel timing;
    // Half the inputs also gather what check --plot draws.
    const bool bPlot = cbData % 2 == 1;
    if (bPlot) timing.RecordPlot();
    FUZZ_CHECK(ParseSystemStream({pData, cbData}, options, &report, &timing) == S_OK);
    ULONGLONG nViolations = 0;
    for (const VIOLATION_COUNT& count : report.violationCounts) nViolations += count.nCount;
    FUZZ_CHECK(nViolations == report.nViolations);
    tarn::tarnmux::TIMING_NOTES notes;
    FUZZ_CHECK(timing.Finish(&notes) == S_OK);
    if (bPlot) {
        FUZZ_CHECK(timing.PackPlot()->scr.Points() == report.nPacks);
        for (const tarn::tarnmux::STREAM_PLOT* pStream : timing.StreamPlots()) {
            FUZZ_CHECK(pStream->late.Points() <= notes.CountOf(tarn::tarnmux::kLateAccessUnitNote));
        }
    }
    ULONGLONG nCounted = 0;
    for (const tarn::tarnmux::TIMING_NOTE_COUNT& count : notes.counts) nCounted += count.nCount;
    FUZZ_CHECK(nCounted == notes.nNotes);
    FUZZ_CHECK(notes.notes.size() <= notes.nNotes);
    for (const tarn::tarnmux::TIMING_NOTE& note : notes.notes) {
        FUZZ_CHECK(note.llOffset <= cbData);
        FUZZ_CHECK(!note.text.empty());
    }
    return 0;
}
