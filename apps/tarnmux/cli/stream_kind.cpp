/*
 * Names a stream_id by testing the ranges from 0xC0 up first and then the single ids below them.
 */
#include "apps/tarnmux/cli/stream_kind.h"

const char* StreamKindText(BYTE bStreamId) {
    if (bStreamId >= 0xC0 && bStreamId <= 0xDF) return "MPEG audio";
    if (bStreamId >= 0xE0 && bStreamId <= 0xEF) return "MPEG video";
    if (bStreamId >= 0xF0) return "reserved data";
    // Only ids below 0xC0 get here; 0xBA, a pack start code, falls to the default.
    switch (bStreamId) {
        case 0xB8:
            return "all audio streams";
        case 0xB9:
            return "all video streams";
        case 0xBC:
            return "reserved";
        case 0xBD:
            return "private stream 1";
        case 0xBE:
            return "padding";
        case 0xBF:
            return "private stream 2";
        default:
            return "not a stream";
    }
}
