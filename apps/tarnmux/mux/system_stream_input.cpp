/*
 * Turns one system stream into a mux input for each stream the scan finds in it. The input is
 * first scanned to its end, from a temporary copy if it cannot be opened twice. The scan's stream
 * list then sets up a shared demultiplexer, which supplies the payloads, and a source clock, both
 * kept in *pFile. The caller's input list grows only after all of these steps have succeeded.
 */
#include "apps/tarnmux/mux/system_stream_input.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "muxing/graph/source_clock.h"
#include "muxing/graph/system_stream_demux.h"
#include "muxing/parsers/system_stream_split_scan.h"

namespace tarn::tarnmux {

namespace {

std::string StreamPrefix(BYTE bStreamId) {
    char sz[24];
    std::snprintf(sz, sizeof sz, "stream 0x%02X: ", bStreamId);
    return sz;
}

// The readers skip leading bytes as damage; they are warned of as what they are instead.
void LeaveOutLeadingBytes(LONGLONG llLeading, SystemStreamScan* pScan) {
    std::vector<SystemStreamDamage>& damage = pScan->damage;
    const auto itFirstKept =
        std::find_if(damage.begin(), damage.end(),
                     [&](const SystemStreamDamage& place) { return place.llOffset >= llLeading; });
    pScan->nDamage -= static_cast<ULONGLONG>(itFirstKept - damage.begin());
    damage.erase(damage.begin(), itFirstKept);
}

}  // namespace

HRESULT OpenSystemStreamInputs(const std::string& path, std::unique_ptr<CInputByteSource> pOpened,
                               std::vector<std::unique_ptr<CMuxInput>>* pInputs,
                               SYSTEM_STREAM_INPUT* pFile, std::string* pReason) {
    pReason->clear();
    pFile->path = path;
    // Takes over the source the caller has already opened, if there is one; a pipe could not be
    // opened a second time to get its first bytes back.
    std::unique_ptr<CInputByteSource> pSource = std::move(pOpened);
    HRESULT hr = pSource == nullptr ? CInputByteSource::Open(path, &pSource) : S_OK;
    if (FAILED(hr)) return hr;
    if (DetectPackStream(pSource->Prefix(), pSource->PrefixBytes()) == PackStreamKind::None) {
        const std::optional<size_t> cbLeading =
            FindLeadingPack(pSource->Prefix(), pSource->PrefixBytes());
        pFile->llLeadingBytes = cbLeading ? static_cast<LONGLONG>(*cbLeading) : 0;
    }
    const char* pszReadPath = nullptr;
    // A pipe cannot be read again, and "-" cannot be opened again: each stream reads a copy.
    if (pSource->Size() < 0 || path == "-") {
        pFile->pSpool.reset(new (std::nothrow) CSpooledInput());
        if (pFile->pSpool == nullptr) return E_OUTOFMEMORY;
        hr = pFile->pSpool->Spool(pSource.get());
        if (FAILED(hr)) return hr;
        // This points into the spool's own string and names its open descriptor, so *pFile has to
        // keep the spool for as long as the path is used.
        pszReadPath = pFile->pSpool->ReadPath();
        // Replaces the used-up source with one that reads the copy from its start.
        hr = CInputByteSource::Open(pszReadPath, &pSource);
    }
    if (SUCCEEDED(hr)) {
        hr = pSource->Size() >= 0
                 ? ScanSystemStreamFile(pSource->Descriptor(), pSource->Size(), &pFile->scan)
                 : ScanSystemStream(pSource.get(), &pFile->scan);
    }
    if (FAILED(hr)) return hr;
    // The size the file had when it was opened: the scan that read otherwise met a change.
    const LONGLONG llInputBytes = pSource->Size() >= 0 ? pSource->Size() : pFile->scan.llInputEnd;
    if (pFile->scan.llInputEnd != llInputBytes) return kInputChangedResult;
    pSource.reset();
    LeaveOutLeadingBytes(pFile->llLeadingBytes, &pFile->scan);
    const std::vector<ScannedStream>& streams = pFile->scan.streams;
    if (streams.empty()) {
        *pReason = "an MPEG-1 system stream with no MPEG-1 video and no MPEG audio stream";
        return VFW_E_UNSUPPORTED_STREAM;
    }
    const char* pszSharedPath = pszReadPath != nullptr ? pszReadPath : path.c_str();
    // The streams take their payload from one read of the input; the run's pacing may make
    // one wait for another, so a stream that another leaves far behind is let go.
    std::shared_ptr<CSystemStreamDemux>& pDemux = pFile->pDemux;
    hr = CSystemStreamDemux::Create(pszSharedPath, llInputBytes, streams,
                                    DemuxOverflow::SecondRead, &pDemux);
    if (FAILED(hr)) return hr;
    // Collected apart from *pInputs, so that a failure at a later stream leaves the caller's list
    // as it was.
    std::vector<std::unique_ptr<CMuxInput>> opened;
    for (size_t i = 0; i < streams.size(); ++i) {
        std::unique_ptr<CMuxInput> pInput;
        std::unique_ptr<IByteSource> pPayload;
        // The index in the scan's list identifies a stream to the demultiplexer here and to the
        // clock below, so the order must not change between them.
        hr = pDemux->OpenStream(i, nullptr, &pPayload);
        if (SUCCEEDED(hr)) {
            hr = CMuxInput::OpenStreamOf(path, streams[i].bStreamId,
                                         static_cast<LONGLONG>(streams[i].cbPayload),
                                         std::move(pPayload), &pInput, pReason);
        }
        if (FAILED(hr)) {
            // An empty reason stays empty, as a prefix alone would look like an explanation.
            if (!pReason->empty()) *pReason = StreamPrefix(streams[i].bStreamId) + *pReason;
            return hr;
        }
        opened.push_back(std::move(pInput));
    }
    hr = CSourceClock::Start(pszSharedPath, llInputBytes, streams, &pFile->pClock);
    if (FAILED(hr)) return hr;
    // Nothing in this loop returns early, so the caller gets all the inputs, in the scan's order.
    for (size_t i = 0; i < opened.size(); ++i) {
        opened[i]->SetClock(pFile->pClock, i);
        pInputs->push_back(std::move(opened[i]));
    }
    return S_OK;
}

ULONG SYSTEM_STREAM_INPUT::SecondReads() const {
    return pDemux != nullptr ? pDemux->SecondReads() : 0;
}

// Counts as one part when there is no clock or it finishes with a failure.
ULONG SYSTEM_STREAM_INPUT::Parts() const {
    SOURCE_CLOCK clock;
    return pClock != nullptr && SUCCEEDED(pClock->Finish(&clock)) ? clock.nParts : 1;
}

}  // namespace tarn::tarnmux
