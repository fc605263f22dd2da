/*
 * Hands out stream ids from two separate counters, so the inputs audio, video, audio get 0xC0,
 * 0xE0 and 0xC1.
 */
#include "apps/tarnmux/mux/stream_ids.h"

namespace tarn::tarnmux {

std::vector<BYTE> AssignStreamIds(const std::vector<StreamKind>& kinds) {
    std::vector<BYTE> ids;
    ids.reserve(kinds.size());
    BYTE bNextAudio = 0xC0;
    BYTE bNextVideo = 0xE0;
    for (StreamKind kind : kinds) {
        ids.push_back(kind == StreamKind::Mpeg1Video ? bNextVideo++ : bNextAudio++);
    }
    return ids;
}

}  // namespace tarn::tarnmux
