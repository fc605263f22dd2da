// What the system-stream reader hands on as it reads, front to back, so that a caller can
// follow a stream of any length without keeping its packs and packets.
#pragma once

#include <span>

#include "systemstream/system_stream_report.h"
#include "platform/win32/result_codes.h"

class ISystemStreamSink {
public:
    virtual ~ISystemStreamSink() = default;

    // A pack header, with its system header when one follows it; the packets that come next
    // belong to it.
    virtual HRESULT OnPack(const PACK_INFO& pack) = 0;
    // A packet of the pack given last, with its payload bytes: the span is valid only during
    // the call. A failure ends the reading and comes back from it.
    virtual HRESULT OnPacket(const PACKET_INFO& packet, std::span<const BYTE> payload) = 0;
};
