#include "muxing/graph/system_stream_demux.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "muxing/graph/input_byte_source.h"
#include "platform/win32/copy_memory.h"

namespace tarn::tarnmux {

// One stream's reader: the blocks the shared read fills, or, once let go, a read of its own
// that passes over the bytes it had taken.
class CSystemStreamDemux::CStreamSource final : public IByteSource {
public:
    CStreamSource(std::shared_ptr<CSystemStreamDemux> pDemux, size_t iStream)
        : m_pDemux(std::move(pDemux)), m_Stream(*m_pDemux->m_Streams[iStream]) {}
    ~CStreamSource() override;

    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;
    int LastErrno() const override { return m_pOwn != nullptr ? m_pOwn->LastErrno() : m_nErrno; }

private:
    HRESULT ReadShared(BYTE* pBuffer, size_t cb, size_t* pcbRead);
    // S_OK when more bytes or a next block may be there; S_FALSE when none is there without
    // waiting (bWait false), at the end, or once the stream reads on its own.
    HRESULT WaitForBytes(bool bWait);
    // Moves past the front block, read to its end, when a next one is there.
    bool NextBlock();
    HRESULT ReadOnItsOwn();
    HRESULT TellPackets(bool bAll);

    const std::shared_ptr<CSystemStreamDemux> m_pDemux;
    STREAM& m_Stream;
    // The block read from; it stays while this reader has not moved on.
    BLOCK* m_pFront = nullptr;
    size_t m_cbUsed = 0;
    ULONGLONG m_llTaken = 0;
    int m_nErrno = 0;
    std::unique_ptr<IByteSource> m_pOwn;
    // A second read that could not be set up fails every later read.
    HRESULT m_hrOwn = S_OK;
};

CSystemStreamDemux::CStreamSource::~CStreamSource() {
    // The reading thread frees what the stream holds: it may be filling its last block.
    std::lock_guard<std::mutex> lock(m_pDemux->m_Mutex);
    m_Stream.bClosed = true;
    m_pDemux->m_RoomChanged.notify_one();
}

HRESULT CSystemStreamDemux::CStreamSource::ReadOnItsOwn() {
    if (FAILED(m_hrOwn)) return m_hrOwn;
    std::unique_ptr<CInputByteSource> pFile;
    // The packets are read ahead with their payload taken out, not as file bytes.
    m_hrOwn = CInputByteSource::Open(m_pDemux->m_ReadPath, &pFile, &m_nErrno, false);
    if (FAILED(m_hrOwn)) return m_hrOwn;
    std::unique_ptr<IByteSource> pOwn(new (std::nothrow) CReadAheadPayloadSource(
        std::move(pFile), m_Stream.bStreamId, m_Stream.facts));
    std::unique_ptr<BYTE[]> pSkip(new (std::nothrow) BYTE[kBlockBytes]);
    if (pOwn == nullptr || pSkip == nullptr) return m_hrOwn = E_OUTOFMEMORY;
    // The bytes taken from the shared read are passed over: the stream goes on after them.
    for (ULONGLONG llLeft = m_llTaken; llLeft > 0;) {
        size_t cbRead = 0;
        const size_t cbSkip = static_cast<size_t>(std::min<ULONGLONG>(llLeft, kBlockBytes));
        m_hrOwn = pOwn->Read(pSkip.get(), cbSkip, &cbRead);
        if (FAILED(m_hrOwn)) {
            m_nErrno = pOwn->LastErrno();
            return m_hrOwn;
        }
        if (cbRead == 0) return m_hrOwn = kInputChangedResult;
        llLeft -= cbRead;
    }
    m_pOwn = std::move(pOwn);
    return S_OK;
}

bool CSystemStreamDemux::CStreamSource::NextBlock() {
    std::lock_guard<std::mutex> lock(m_pDemux->m_Mutex);
    // A full block stays the reading thread's last until it begins the next.
    if (m_Stream.blocks.size() < 2) return false;
    m_Stream.blocks.pop_front();
    m_pFront = m_Stream.blocks.front().get();
    m_cbUsed = 0;
    if (m_pDemux->m_bReaderWaits.load()) m_pDemux->m_RoomChanged.notify_one();
    return true;
}

HRESULT CSystemStreamDemux::CStreamSource::WaitForBytes(bool bWait) {
    CSystemStreamDemux& demux = *m_pDemux;
    std::unique_lock<std::mutex> lock(demux.m_Mutex);
    if (!demux.StartLocked()) m_Stream.bLetGo = true;
    // Anything new: a first block, bytes in the front one, or a block after it.
    const auto hasNews = [&] {
        if (m_pFront == nullptr) {
            if (m_Stream.blocks.empty()) return false;
            m_pFront = m_Stream.blocks.front().get();
            m_cbUsed = 0;
        }
        return m_pFront->cbFilled.load() > m_cbUsed || m_Stream.blocks.size() > 1;
    };
    for (;;) {
        if (hasNews()) return S_OK;
        if (m_Stream.bLetGo) {
            lock.unlock();
            const HRESULT hr = ReadOnItsOwn();
            return FAILED(hr) ? hr : S_FALSE;
        }
        if (demux.m_bEnded) {
            m_nErrno = demux.m_nErrno;
            return FAILED(demux.m_hrEnd) ? demux.m_hrEnd : S_FALSE;
        }
        if (!bWait) return S_FALSE;
        m_Stream.bWaiting = true;
        m_Stream.bWaitingHint.store(true);
        demux.m_nWaitingReaders.fetch_add(1);
        demux.m_RoomChanged.notify_one();
        // The reading thread stores a block's fill before it looks at the hint.
        if (!hasNews()) m_Stream.filled.wait(lock);
        // Woken by the reading thread, it is no longer counted as waiting; else it stops here.
        demux.StopWaitingLocked(&m_Stream);
    }
}

HRESULT CSystemStreamDemux::CStreamSource::TellPackets(bool bAll) {
    std::deque<PayloadPacket> told;
    {
        std::lock_guard<std::mutex> lock(m_pDemux->m_Mutex);
        std::deque<PayloadPacket>& packets = m_Stream.packets;
        // A packet is told once the first byte of its payload is read, as a reader of its own
        // meets it; an empty one before the bytes after it.
        while (!packets.empty() && (bAll || packets.front().llBegin < m_llTaken)) {
            try {
                told.push_back(packets.front());
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            packets.pop_front();
        }
    }
    for (const PayloadPacket& packet : told) {
        const HRESULT hr = m_Stream.pSink->OnPacket(packet);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CSystemStreamDemux::CStreamSource::ReadShared(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    while (*pcbRead < cb) {
        const size_t cbFilled = m_pFront != nullptr ? m_pFront->cbFilled.load() : 0;
        if (m_pFront != nullptr && m_cbUsed < cbFilled) {
            const size_t n = std::min(cb - *pcbRead, cbFilled - m_cbUsed);
            CopyMemory(pBuffer + *pcbRead, m_pFront->pData.get() + m_cbUsed, n);
            m_cbUsed += n;
            *pcbRead += n;
            m_llTaken += n;
            m_Stream.llHeld.fetch_sub(static_cast<LONGLONG>(n), std::memory_order_relaxed);
            continue;
        }
        if (m_pFront != nullptr && cbFilled == kBlockBytes && NextBlock()) continue;
        // Once some bytes are copied, a reader that would have to wait takes them instead.
        const HRESULT hr = WaitForBytes(*pcbRead == 0);
        if (hr != S_OK) return FAILED(hr) && *pcbRead != 0 ? S_OK : hr;
    }
    return S_OK;
}

HRESULT CSystemStreamDemux::CStreamSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    *pcbRead = 0;
    if (m_pOwn == nullptr) {
        const HRESULT hr = ReadShared(pBuffer, cb, pcbRead);
        if (FAILED(hr)) return hr;
        if (m_Stream.pSink != nullptr) {
            const HRESULT hrTell = TellPackets(*pcbRead == 0 && m_pOwn == nullptr);
            if (FAILED(hrTell)) return hrTell;
        }
        if (*pcbRead != 0 || m_pOwn == nullptr) return S_OK;
    }
    return m_pOwn->Read(pBuffer, cb, pcbRead);
}

HRESULT CSystemStreamDemux::Create(const char* pszReadPath, LONGLONG llInputBytes,
                                   const std::vector<ScannedStream>& streams,
                                   DemuxOverflow overflow,
                                   std::shared_ptr<CSystemStreamDemux>* ppDemux,
                                   const DEMUX_BOUNDS& bounds) {
    ppDemux->reset();
    try {
        std::shared_ptr<CSystemStreamDemux> pDemux(
            new CSystemStreamDemux(pszReadPath, llInputBytes, overflow, bounds));
        std::fill(std::begin(pDemux->m_Index), std::end(pDemux->m_Index), -1);
        for (size_t i = 0; i < streams.size(); ++i) {
            auto pStream = std::make_unique<STREAM>();
            pStream->bStreamId = streams[i].bStreamId;
            pStream->facts = FirstPassFactsOf(streams, i, llInputBytes);
            pDemux->m_nStreamPackets = pStream->facts.nStreamPackets;
            pDemux->m_Index[streams[i].bStreamId] = static_cast<int>(i);
            pDemux->m_Streams.push_back(std::move(pStream));
        }
        *ppDemux = std::move(pDemux);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

CSystemStreamDemux::~CSystemStreamDemux() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_RoomChanged.notify_one();
    if (m_Thread.joinable()) m_Thread.join();
}

HRESULT CSystemStreamDemux::OpenStream(size_t iStream, IPayloadPacketSink* pSink,
                                       std::unique_ptr<IByteSource>* ppSource) {
    ppSource->reset();
    if (iStream >= m_Streams.size()) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        STREAM& stream = *m_Streams[iStream];
        if (stream.bOpened) return E_UNEXPECTED;
        stream.bOpened = true;
        stream.pSink = pSink;
    }
    ppSource->reset(new (std::nothrow) CStreamSource(shared_from_this(), iStream));
    return *ppSource == nullptr ? E_OUTOFMEMORY : S_OK;
}

void CSystemStreamDemux::LeaveOut(size_t iStream) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    STREAM& stream = *m_Streams[iStream];
    stream.bOpened = true;
    stream.bClosed = true;
    m_RoomChanged.notify_one();
}

bool CSystemStreamDemux::StartLocked() {
    if (!m_bStarted) {
        m_bStarted = true;
        try {
            m_Thread = std::thread(&CSystemStreamDemux::Run, this);
        } catch (const std::system_error&) {
            m_bNoThread = true;
        }
    }
    return !m_bNoThread;
}

void CSystemStreamDemux::Run() {
    std::unique_ptr<CInputByteSource> pFile;
    int nErrno = 0;
    HRESULT hr = CInputByteSource::Open(m_ReadPath, &pFile, &nErrno);
    if (FAILED(hr)) return Finish(hr, nErrno);
    CSystemStreamPacketReader reader(pFile.get());
    hr = ReadPackets(&reader);
    Finish(hr, FAILED(hr) ? pFile->LastErrno() : 0);
}

bool CSystemStreamDemux::AgreesWithScan(const CSystemStreamPacketReader& reader,
                                        bool bEnded) const {
    // Bytes past the size the scan found were never scanned: their streams are unknown.
    if (reader.InputEnd() > m_llInputBytes || m_nPacketsRead > m_nStreamPackets) return false;
    if (!bEnded) return true;
    if (reader.InputEnd() != m_llInputBytes || m_nPacketsRead != m_nStreamPackets) return false;
    return std::all_of(m_Streams.begin(), m_Streams.end(), [](const auto& pStream) {
        return pStream->nPackets == pStream->facts.nPackets &&
               pStream->cbPayload == pStream->facts.cbPayload;
    });
}

HRESULT CSystemStreamDemux::ReadPackets(CSystemStreamPacketReader* pReader) {
    for (;;) {
        if (m_bStop.load(std::memory_order_relaxed)) return S_OK;
        SystemStreamPacket packet;
        const HRESULT hr = pReader->Next(&packet);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) return AgreesWithScan(*pReader, true) ? S_OK : kInputChangedResult;
        if (IsVideoStreamId(packet.bStreamId) || IsAudioStreamId(packet.bStreamId)) {
            ++m_nPacketsRead;
        }
        const int nIndex = m_Index[packet.bStreamId];
        if (nIndex >= 0) {
            STREAM& stream = *m_Streams[static_cast<size_t>(nIndex)];
            if (++stream.nPackets > stream.facts.nPackets ||
                stream.cbPayload + packet.cbPayload > stream.facts.cbPayload) {
                return kInputChangedResult;
            }
            if (!Give(&stream, packet)) return E_OUTOFMEMORY;
        }
        if (!AgreesWithScan(*pReader, false)) return kInputChangedResult;
        m_cbSinceLook += packet.cbPayload;
        // How much is held is looked at once a block's worth was given, or for a waiting reader.
        if (m_cbSinceLook < kBlockBytes && m_nWaitingReaders.load(std::memory_order_relaxed) == 0) {
            continue;
        }
        m_cbSinceLook = 0;
        std::unique_lock<std::mutex> lock(m_Mutex);
        FreeClosedLocked();
        if (Held() >= static_cast<LONGLONG>(m_Bounds.cbReadAhead) && !WaitForRoom(lock)) {
            return S_OK;
        }
    }
}

bool CSystemStreamDemux::Give(STREAM* pStream, const SystemStreamPacket& packet) {
    // Kept from the start, for a sink that comes with its reader.
    const bool bTell =
        m_Overflow == DemuxOverflow::Wait && (packet.llPts || pStream->uLastPart != packet.uPart);
    const PayloadPacket told{pStream->cbPayload, pStream->cbPayload + packet.cbPayload,
                             packet.llPts, packet.uPart};
    pStream->uLastPart = packet.uPart;
    pStream->cbPayload += packet.cbPayload;
    // A stream no one reads any more, or one let go, is not held.
    if (pStream->bClosed || pStream->bLetGo) return true;
    if (bTell) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        try {
            pStream->packets.push_back(told);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    for (size_t cbDone = 0; cbDone < packet.cbPayload;) {
        BLOCK* pBlock = pStream->pFilling;
        if (pBlock == nullptr || pBlock->cbFilled.load(std::memory_order_relaxed) == kBlockBytes) {
            std::unique_ptr<BLOCK> pNew(new (std::nothrow) BLOCK);
            if (pNew == nullptr) return false;
            pNew->pData.reset(new (std::nothrow) BYTE[kBlockBytes]);
            if (pNew->pData == nullptr) return false;
            pBlock = pNew.get();
            std::lock_guard<std::mutex> lock(m_Mutex);
            try {
                pStream->blocks.push_back(std::move(pNew));
            } catch (const std::bad_alloc&) {
                return false;
            }
            pStream->pFilling = pBlock;
            if (pStream->bWaiting) WakeLocked(pStream);
        }
        const size_t cbFilled = pBlock->cbFilled.load(std::memory_order_relaxed);
        const size_t n = std::min(packet.cbPayload - cbDone, kBlockBytes - cbFilled);
        CopyMemory(pBlock->pData.get() + cbFilled, packet.pPayload + cbDone, n);
        pBlock->cbFilled.store(cbFilled + n);
        cbDone += n;
    }
    pStream->llHeld.fetch_add(static_cast<LONGLONG>(packet.cbPayload), std::memory_order_relaxed);
    // Stored before the hint is looked at; the reader sets the hint before it looks again. A
    // waiting reader is woken for a good share of bytes, not for every packet.
    pStream->cbUnwoken += packet.cbPayload;
    if (pStream->cbUnwoken >= kWakeBytes && pStream->bWaitingHint.load()) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        WakeLocked(pStream);
    }
    return true;
}

void CSystemStreamDemux::StopWaitingLocked(STREAM* pStream) {
    if (!pStream->bWaiting) return;
    pStream->bWaiting = false;
    pStream->bWaitingHint.store(false);
    m_nWaitingReaders.fetch_sub(1);
}

void CSystemStreamDemux::WakeLocked(STREAM* pStream) {
    pStream->cbUnwoken = 0;
    // Counted as waiting no more at once: it has bytes to take, though it may take a while to
    // get the lock.
    StopWaitingLocked(pStream);
    pStream->filled.notify_one();
}

void CSystemStreamDemux::WakeWaitingLocked() {
    for (const auto& pStream : m_Streams) {
        if (pStream->bWaiting && pStream->cbUnwoken != 0) WakeLocked(pStream.get());
    }
}

LONGLONG CSystemStreamDemux::Held() const {
    LONGLONG llHeld = 0;
    for (const auto& pStream : m_Streams) {
        if (!pStream->bClosed && !pStream->bLetGo) {
            llHeld += pStream->llHeld.load(std::memory_order_relaxed);
        }
    }
    return llHeld;
}

void CSystemStreamDemux::FreeClosedLocked() {
    for (const auto& pStream : m_Streams) {
        if (!pStream->bClosed || pStream->blocks.empty()) continue;
        pStream->blocks.clear();
        pStream->packets.clear();
        pStream->pFilling = nullptr;
    }
}

bool CSystemStreamDemux::LetGoTheLargest() {
    STREAM* pLargest = nullptr;
    for (const auto& pStream : m_Streams) {
        STREAM& stream = *pStream;
        if (stream.bWaiting || stream.bClosed || stream.bLetGo) continue;
        if (pLargest == nullptr || stream.llHeld.load() > pLargest->llHeld.load()) {
            pLargest = &stream;
        }
    }
    if (pLargest == nullptr || pLargest->llHeld.load() <= 0) return false;
    pLargest->bLetGo = true;
    // Its reader may be reading the front block; the rest goes now.
    if (pLargest->blocks.size() > 1) {
        pLargest->blocks.erase(pLargest->blocks.begin() + 1, pLargest->blocks.end());
    }
    pLargest->pFilling = nullptr;
    m_nSecondReads.fetch_add(1, std::memory_order_relaxed);
    pLargest->filled.notify_one();
    return true;
}

bool CSystemStreamDemux::WaitForRoom(std::unique_lock<std::mutex>& lock) {
    bool bPaused = false;
    for (;;) {
        if (m_bStop) return false;
        // A waiting reader is given what is there; one that still waits has nothing to take.
        WakeWaitingLocked();
        const LONGLONG llHeld = Held();
        if (m_nWaitingReaders.load() != 0) {
            if (llHeld < static_cast<LONGLONG>(m_Bounds.cbHeld)) return true;
            if (m_Overflow == DemuxOverflow::SecondRead && LetGoTheLargest()) continue;
        } else if (llHeld < static_cast<LONGLONG>(bPaused ? m_Bounds.cbReadAhead / 2
                                                          : m_Bounds.cbReadAhead)) {
            return true;
        }
        bPaused = true;
        WakeWaitingLocked();
        m_bReaderWaits = true;
        m_RoomChanged.wait(lock);
        m_bReaderWaits = false;
        FreeClosedLocked();
    }
}

void CSystemStreamDemux::Finish(HRESULT hr, int nErrno) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bEnded = true;
    m_hrEnd = hr;
    m_nErrno = nErrno;
    for (const auto& pStream : m_Streams) pStream->filled.notify_one();
}

}  // namespace tarn::tarnmux
