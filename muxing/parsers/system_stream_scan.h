// A first pass over a system stream: which of its streams can be muxed, in the order of their
// first packets, what is left out, and the damage.
#pragma once

#include <vector>

#include "muxing/parsers/system_stream_packets.h"

namespace tarn::tarnmux {

struct ScannedStream {
    BYTE bStreamId = 0;
    ULONGLONG nPackets = 0;
    ULONGLONG cbPayload = 0;
};

struct LeftOutPackets {
    ULONGLONG nPackets = 0;
    ULONGLONG cbPayload = 0;
};

// A private or reserved stream, left out by name.
struct LeftOutStream {
    BYTE bStreamId = 0;
    LeftOutPackets packets;
};

struct SystemStreamScan {
    std::vector<ScannedStream> streams;  // MPEG-1 video and MPEG audio
    LeftOutPackets padding;
    LeftOutPackets other;  // private and reserved streams
    std::vector<LeftOutStream> otherStreams;  // the same stream by stream, by first packet
    ULONGLONG nPacks = 0;
    // The input's size as the pass found it: where the bytes it read ended.
    LONGLONG llInputEnd = 0;
    bool bEndCode = false;
    std::vector<SystemStreamDamage> damage;  // the first ones
    ULONGLONG nDamage = 0;
};

// Reads the whole system stream from pSource into *pScan.
HRESULT ScanSystemStream(IByteSource* pSource, SystemStreamScan* pScan);

// Reads pReader's packets up to its end or stop into *pScan (emptied first).
HRESULT ScanPackets(CSystemStreamPacketReader* pReader, SystemStreamScan* pScan);

// Adds the scan of the piece of a stream that follows the piece *pScan holds, as one scan of
// both pieces would have found it.
HRESULT AppendScan(const SystemStreamScan& next, SystemStreamScan* pScan);

}  // namespace tarn::tarnmux
