/*
 * Words the warnings about a system stream that was read only in part: damaged places, bytes
 * skipped at its start and streams left out. The three report functions are independent of one
 * another, send their lines through ReportMessage under the given name and stay silent when there
 * is nothing to tell.
 */
#include "apps/tarnmux/cli/damage_report.h"

#include <cstdio>

#include "apps/tarnmux/cli/messages.h"

void ReportSystemStreamDamage(const std::string& name,
                              const std::vector<tarn::tarnmux::SystemStreamDamage>& damage,
                              ULONGLONG nDamage) {
    for (const tarn::tarnmux::SystemStreamDamage& place : damage) {
        ReportMessage(name.c_str(),
                      "warning: at offset " + std::to_string(place.llOffset) + ": " + place.text);
    }
    // damage may hold fewer places than were counted: with 8 kept of 12 the line says 4 more. The
    // test also keeps the unsigned subtraction from wrapping.
    if (nDamage > damage.size()) {
        ReportMessage(name.c_str(), "warning: " + std::to_string(nDamage - damage.size()) +
                                        " more places of damage");
    }
}

namespace {

const char* LeftOutStreamName(BYTE bStreamId) {
    switch (bStreamId) {
        case 0xBD:
            return "private stream 1";
        case 0xBF:
            return "private stream 2";
        default:
            // Any other id gets this name, so the caller must pass only private or reserved
            // streams.
            return "a reserved stream";
    }
}

std::string BytesText(ULONGLONG cb) { return std::to_string(cb) + (cb == 1 ? " byte" : " bytes"); }

}  // namespace

void ReportLeadingBytes(const std::string& name, LONGLONG llLeadingBytes) {
    // Zero or less means nothing was skipped; past this test the cast to unsigned keeps the value.
    if (llLeadingBytes <= 0) return;
    ReportMessage(name.c_str(), "warning: skipped " +
                                    BytesText(static_cast<ULONGLONG>(llLeadingBytes)) +
                                    " in front of its first pack (a stream cut inside a pack, or "
                                    "a header of its own)");
}

void ReportLeftOutStreams(const std::string& name,
                          const std::vector<tarn::tarnmux::LeftOutStream>& streams,
                          const char* pszDone) {
    for (const tarn::tarnmux::LeftOutStream& stream : streams) {
        char szId[8];
        // A byte prints as four characters, such as 0xBD, so with its final zero it fits szId.
        std::snprintf(szId, sizeof szId, "0x%02X", stream.bStreamId);
        const ULONGLONG nPackets = stream.packets.nPackets;
        ReportMessage(name.c_str(),
                      std::string("warning: stream ") + szId + " (" +
                          LeftOutStreamName(stream.bStreamId) + ", " + std::to_string(nPackets) +
                          (nPackets == 1 ? " packet, " : " packets, ") +
                          BytesText(stream.packets.cbPayload) +
                          ") is left out: only MPEG-1 video and MPEG audio are " + pszDone +
                          "; 'tarnmux extract --stream " + szId + "' writes it out");
    }
}
