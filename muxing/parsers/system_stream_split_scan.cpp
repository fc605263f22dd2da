#include "muxing/parsers/system_stream_split_scan.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "muxing/parsers/mpeg1_video_header.h"

namespace tarn::tarnmux {

namespace {

constexpr size_t kSearchBytes = 64 * 1024;
constexpr size_t kStartCodeBytes = 4;

struct PieceScan {
    // Where the piece's reader began; -1 when no pack begins in the piece.
    LONGLONG llBegin = -1;
    // Where it stopped; -1 when the input ended first.
    LONGLONG llStop = -1;
    SystemStreamScan scan;
    // E_FAIL until the piece has been read.
    HRESULT hr = E_FAIL;
};

// The offset of the first pack start code at llFrom or later, -1 when there is none.
HRESULT FindPackStart(int fd, LONGLONG llFrom, LONGLONG* pllAt) {
    *pllAt = -1;
    std::unique_ptr<BYTE[]> pBlock(new (std::nothrow) BYTE[kSearchBytes]);
    if (pBlock == nullptr) return E_OUTOFMEMORY;
    CFdByteSource source(fd, llFrom);
    LONGLONG llBlock = llFrom;
    size_t cbKept = 0;
    for (;;) {
        size_t cbRead = 0;
        const HRESULT hr = source.Read(pBlock.get() + cbKept, kSearchBytes - cbKept, &cbRead);
        if (FAILED(hr) || cbRead == 0) return hr;
        const size_t cb = cbKept + cbRead;
        const BYTE* d = pBlock.get();
        for (size_t i = FindStartCode(d, cb, 0); i < cb; i = FindStartCode(d, cb, i + 1)) {
            if (d[i + 3] == kPackStartCode) {
                *pllAt = llBlock + static_cast<LONGLONG>(i);
                return S_OK;
            }
        }
        // The last bytes may begin a start code that the next read completes.
        cbKept = std::min(cb, kStartCodeBytes - 1);
        std::copy(d + cb - cbKept, d + cb, pBlock.get());
        llBlock += static_cast<LONGLONG>(cb - cbKept);
    }
}

// Scans from llBegin up to the first pack header at llStopAt or later (-1: to the end).
void ScanFrom(int fd, LONGLONG llBegin, LONGLONG llStopAt, PieceScan* pPiece) {
    pPiece->llBegin = llBegin;
    CFdByteSource source(fd, llBegin);
    CSystemStreamPacketReader reader(&source, llBegin);
    reader.StopAtPackFrom(llStopAt);
    pPiece->hr = ScanPackets(&reader, &pPiece->scan);
    pPiece->llStop = reader.StoppedAt();
}

void ScanPiece(int fd, LONGLONG llFrom, LONGLONG llStopAt, PieceScan* pPiece) {
    LONGLONG llBegin = -1;
    pPiece->hr = FindPackStart(fd, llFrom, &llBegin);
    if (FAILED(pPiece->hr) || llBegin < 0) return;
    ScanFrom(fd, llBegin, llStopAt, pPiece);
}

// Joins the pieces in order, reading again each one that did not begin where the one before it
// stopped; the first piece began at the stream's start.
HRESULT JoinPieces(int fd, const std::vector<LONGLONG>& limits, std::vector<PieceScan>* pPieces,
                   SystemStreamScan* pScan) {
    std::vector<PieceScan>& pieces = *pPieces;
    if (FAILED(pieces[0].hr)) return pieces[0].hr;
    *pScan = std::move(pieces[0].scan);
    LONGLONG llStop = pieces[0].llStop;
    for (size_t i = 1; i < pieces.size() && llStop >= 0; ++i) {
        PieceScan& piece = pieces[i];
        if (FAILED(piece.hr) || piece.llBegin != llStop) {
            piece = {};
            ScanFrom(fd, llStop, limits[i], &piece);
        }
        if (FAILED(piece.hr)) return piece.hr;
        const HRESULT hr = AppendScan(piece.scan, pScan);
        if (FAILED(hr)) return hr;
        llStop = piece.llStop;
    }
    return S_OK;
}

}  // namespace

HRESULT ScanSystemStreamFile(int fd, LONGLONG llSize, SystemStreamScan* pScan,
                             const ScanPieces& split) {
    *pScan = {};
    const LONGLONG cbMinPiece = std::max<LONGLONG>(split.cbMinPiece, 1);
    const size_t nPieces = static_cast<size_t>(
        std::clamp<LONGLONG>(llSize / cbMinPiece, 1, std::max(split.nPieces, 1u)));
    try {
        // limits[i]: where piece i stops, the start of piece i + 1; -1 for the last.
        std::vector<LONGLONG> limits(nPieces, -1);
        for (size_t i = 0; i + 1 < nPieces; ++i) {
            limits[i] = llSize * static_cast<LONGLONG>(i + 1) / static_cast<LONGLONG>(nPieces);
        }
        std::vector<PieceScan> pieces(nPieces);
        std::vector<std::thread> threads;
        threads.reserve(nPieces);
        for (size_t i = 1; i < nPieces; ++i) {
            // A piece without a thread is read when the pieces are joined.
            try {
                threads.emplace_back(ScanPiece, fd, limits[i - 1], limits[i], &pieces[i]);
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        ScanFrom(fd, 0, limits[0], &pieces[0]);
        for (std::thread& thread : threads) thread.join();
        return JoinPieces(fd, limits, &pieces, pScan);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tarn::tarnmux
