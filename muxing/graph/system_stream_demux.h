// One read of a system stream shared by all of its streams: a thread takes the packets apart
// once and hands each stream's payload to that stream's reader, instead of every stream reading
// the whole file. What a stream's reader has not taken yet is held in memory up to a bound;
// past it, the stream that holds the most is let go and reads the file again by itself from
// where it stands, so that memory stays bounded and no byte is lost.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "muxing/parsers/stream_payload_source.h"

namespace tarn::tarnmux {

// What the shared read does when one stream's reader waits for bytes while the others' readers
// hold as much as the bound allows.
enum class DemuxOverflow {
    // The readers never wait for each other: the shared read waits for the slowest one. Their
    // packets are told to their sinks.
    Wait,
    // A reader may wait for another (the run's pacing): the stream holding the most is let go
    // to a second read of its own. No sinks.
    SecondRead,
};

struct DEMUX_BOUNDS {
    // Read ahead of the readers while they hold less than this, and again once they hold half.
    size_t cbReadAhead = size_t{2} << 20;
    // Read on for a reader that waits while they hold less than this.
    size_t cbHeld = size_t{32} << 20;
};

class CSystemStreamDemux final : public std::enable_shared_from_this<CSystemStreamDemux> {
public:
    // A stream's payload is held in blocks of this size; the last one fills as it is read.
    static constexpr size_t kBlockBytes = 64 * 1024;
    // A waiting reader is woken once this much more of its stream is there (or sooner, when
    // the shared read stops or ends).
    static constexpr size_t kWakeBytes = 32 * 1024;

    // Reads the system stream at pszReadPath, llInputBytes long when the scan read it, for the
    // streams of the scan (in its order); a read that finds the input otherwise fails with
    // kInputChangedResult. The thread starts with the first read of a stream.
    static HRESULT Create(const char* pszReadPath, LONGLONG llInputBytes,
                          const std::vector<ScannedStream>& streams, DemuxOverflow overflow,
                          std::shared_ptr<CSystemStreamDemux>* ppDemux,
                          const DEMUX_BOUNDS& bounds = {});
    ~CSystemStreamDemux();
    CSystemStreamDemux(const CSystemStreamDemux&) = delete;
    CSystemStreamDemux& operator=(const CSystemStreamDemux&) = delete;

    // Stream iStream's payload as a byte source, once each; pSink (DemuxOverflow::Wait only,
    // kept alive by the caller while the source lives) is told of its packets as its bytes
    // are read. A stream whose source is gone is no longer held.
    HRESULT OpenStream(size_t iStream, IPayloadPacketSink* pSink,
                       std::unique_ptr<IByteSource>* ppSource);
    // Stream iStream is not read from here: nothing of it is held.
    void LeaveOut(size_t iStream);

    // Streams let go to a second read so far.
    ULONG SecondReads() const { return m_nSecondReads.load(std::memory_order_relaxed); }

private:
    class CStreamSource;
    struct BLOCK {
        std::unique_ptr<BYTE[]> pData;
        // Written by the reading thread only; a stream's reader reads up to it.
        std::atomic<size_t> cbFilled{0};
    };
    struct STREAM {
        BYTE bStreamId = 0;
        FIRST_PASS_FACTS facts;
        IPayloadPacketSink* pSink = nullptr;
        // Guarded by m_Mutex; the stream's reader reads the front block without it, the
        // reading thread fills the back one.
        std::deque<std::unique_ptr<BLOCK>> blocks;
        std::deque<PayloadPacket> packets;  // for the sink, not yet told
        bool bOpened = false;
        bool bWaiting = false;
        std::condition_variable filled;
        std::atomic<bool> bWaitingHint{false};
        std::atomic<bool> bClosed{false};
        std::atomic<bool> bLetGo{false};
        // Bytes given to the stream less those its reader took.
        std::atomic<LONGLONG> llHeld{0};
        // The reading thread's own: the block it fills (the back one), and the stream's
        // packets so far.
        BLOCK* pFilling = nullptr;
        size_t cbUnwoken = 0;  // given since its reader was last woken
        ULONGLONG nPackets = 0;
        ULONGLONG cbPayload = 0;
        std::optional<ULONG> uLastPart;
    };

    CSystemStreamDemux(std::string readPath, LONGLONG llInputBytes, DemuxOverflow overflow,
                       const DEMUX_BOUNDS& bounds)
        : m_ReadPath(std::move(readPath)),
          m_llInputBytes(llInputBytes),
          m_Overflow(overflow),
          m_Bounds(bounds) {}

    void Run();
    HRESULT ReadPackets(CSystemStreamPacketReader* pReader);
    // Gives the packet's payload to its stream; false when memory ran out.
    bool Give(STREAM* pStream, const SystemStreamPacket& packet);
    bool AgreesWithScan(const CSystemStreamPacketReader& reader, bool bEnded) const;
    LONGLONG Held() const;
    // With m_Mutex held: wakes the stream's reader, or every waiting one with bytes to take.
    void WakeLocked(STREAM* pStream);
    void StopWaitingLocked(STREAM* pStream);
    void WakeWaitingLocked();
    // With m_Mutex held: frees what streams no one reads any more still hold.
    void FreeClosedLocked();
    // With m_Mutex held: waits until reading on is allowed; false when stopping.
    bool WaitForRoom(std::unique_lock<std::mutex>& lock);
    bool LetGoTheLargest();
    void Finish(HRESULT hr, int nErrno);
    // With m_Mutex held: starts the thread once; false when none could be had.
    bool StartLocked();

    const std::string m_ReadPath;
    const LONGLONG m_llInputBytes;
    const DemuxOverflow m_Overflow;
    const DEMUX_BOUNDS m_Bounds;
    ULONGLONG m_nStreamPackets = 0;  // of the scan, all video and audio streams
    std::vector<std::unique_ptr<STREAM>> m_Streams;
    int m_Index[256];
    // The reading thread's own.
    ULONGLONG m_nPacketsRead = 0;
    size_t m_cbSinceLook = 0;

    std::mutex m_Mutex;
    std::condition_variable m_RoomChanged;
    // Guarded by m_Mutex.
    bool m_bStarted = false;
    bool m_bNoThread = false;
    bool m_bEnded = false;
    HRESULT m_hrEnd = S_OK;
    int m_nErrno = 0;
    std::atomic<bool> m_bReaderWaits{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nWaitingReaders{0};
    std::atomic<ULONG> m_nSecondReads{0};
    std::thread m_Thread;
};

}  // namespace tarn::tarnmux
