/*
 * Splits a system stream into one file per stream in a single pass. ExtractStreams clears the
 * result and the failure, then CExtraction::Run checks the input's start, hands each packet to the
 * file of its stream id, and checks that the wanted streams were met. Payload gathers in a buffer
 * per stream, and the first flush names and opens the file, because the extension depends on the
 * bytes gathered. Finish flushes all the files before it commits the first one.
 */
#include "apps/tarnmux/mux/stream_extraction.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>

#include "muxing/filters/output_file.h"
#include "muxing/graph/input_byte_source.h"
#include "muxing/parsers/mpeg1_video_header.h"
#include "muxing/parsers/mpeg_audio_header.h"
#include "platform/win32/copy_memory.h"

namespace tarn::tarnmux {

namespace {

// Each stream's bytes are gathered into writes this large.
constexpr size_t kFileBufferBytes = 512 * 1024;

std::string StreamIdText(BYTE bStreamId) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "0x%02X", bStreamId);
    return sz;
}

// One stream's file: created at its first write, when the bytes gathered tell its extension.
class CExtractedFile {
public:
    explicit CExtractedFile(BYTE bStreamId) : m_bStreamId(bStreamId) {}

    // Must succeed before Append. The allocation is kept out of the constructor so that its
    // failure can be returned as a result code.
    HRESULT Init() {
        m_pBuffer.reset(new (std::nothrow) BYTE[kFileBufferBytes]);
        return m_pBuffer != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    // A payload may straddle two writes: with 524,000 of the 524,288 bytes gathered, a 2,000-byte
    // payload puts 288 in, flushes, and starts the next buffer with 1,712. The buffer is flushed
    // as soon as it is full, so each turn of the loop has room to copy into.
    HRESULT Append(const BYTE* p, size_t cb, const EXTRACT_REQUEST& request) {
        ++m_nPackets;
        while (cb > 0) {
            const size_t n = std::min(cb, kFileBufferBytes - m_cbBuffered);
            CopyMemory(m_pBuffer.get() + m_cbBuffered, p, n);
            m_cbBuffered += n;
            p += n;
            cb -= n;
            if (m_cbBuffered == kFileBufferBytes) {
                const HRESULT hr = Flush(request);
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }

    // The first call finds the stream's opening bytes still in the buffer, which is what
    // ExtractedExtension needs; later calls only write. A stream whose packets carried no payload
    // still gets its file here.
    HRESULT Flush(const EXTRACT_REQUEST& request) {
        if (!m_File.IsOpen()) {
            // The path is stored before the open, so that a failure to open can be reported with
            // the file's name.
            m_Path = request.output
                         ? *request.output
                         : ExtractedFileName(
                               request.input, request.directory, m_bStreamId,
                               ExtractedExtension(m_bStreamId, m_pBuffer.get(), m_cbBuffered));
            const HRESULT hr = m_File.Open(m_Path.c_str());
            if (FAILED(hr)) return hr;
        }
        const HRESULT hr = m_File.WriteAt(m_llWritten, m_pBuffer.get(), m_cbBuffered);
        if (FAILED(hr)) return hr;
        // The position moves on and the buffer empties only after the write succeeded.
        m_llWritten += m_cbBuffered;
        m_cbBuffered = 0;
        return S_OK;
    }

    HRESULT Commit() { return m_File.Commit(); }

    EXTRACTED_STREAM Summary() const {
        return {m_bStreamId, m_Path, m_llWritten + m_cbBuffered, m_nPackets};
    }
    const std::string& Path() const { return m_Path; }
    int LastErrno() const { return m_File.LastErrno(); }
    BYTE StreamId() const { return m_bStreamId; }

private:
    const BYTE m_bStreamId;
    std::unique_ptr<BYTE[]> m_pBuffer;
    size_t m_cbBuffered = 0;
    ULONGLONG m_llWritten = 0;
    ULONGLONG m_nPackets = 0;
    std::string m_Path;
    COutputFile m_File;
};

// An MPEG-2 sequence extension behind the first sequence header.
bool HoldsMpeg2Video(const BYTE* p, size_t cb) {
    // FindStartCode yields cb when there is no further start code. At a hit, p[i + 3] is the code
    // byte behind the 00 00 01 prefix.
    size_t i = FindStartCode(p, cb, 0);
    while (i < cb && p[i + 3] != kSequenceHeaderCode) i = FindStartCode(p, cb, i + 1);
    if (i == cb) return false;
    // Only the start code right after the sequence header decides. An extension cut off by the end
    // of the gathered bytes counts as absent, which makes the stream "m1v".
    const size_t iNext = FindStartCode(p, cb, i + 4);
    return iNext + 4 < cb && p[iNext + 3] == kExtensionStartCode &&
           p[iNext + 4] >> 4 == kSequenceExtensionId;
}

// An explicit list can name any id, even padding or a private stream; the video and audio test
// applies only when the list is empty.
bool Chosen(const EXTRACT_REQUEST& request, BYTE bStreamId) {
    if (request.streams.empty()) return IsVideoStreamId(bStreamId) || IsAudioStreamId(bStreamId);
    return std::find(request.streams.begin(), request.streams.end(), bStreamId) !=
           request.streams.end();
}

class CExtraction {
public:
    CExtraction(const EXTRACT_REQUEST& request, EXTRACT_RESULT* pResult, EXTRACT_FAILURE* pFailure)
        : m_Request(request), m_pResult(pResult), m_pFailure(pFailure) {
        m_Index.fill(-1);
    }

    HRESULT Run();

private:
    HRESULT Open();
    HRESULT Take(const SystemStreamPacket& packet);
    void CountLeftOut(const SystemStreamPacket& packet);
    HRESULT CheckChosenFound();
    HRESULT Finish();

    const EXTRACT_REQUEST& m_Request;
    EXTRACT_RESULT* const m_pResult;
    EXTRACT_FAILURE* const m_pFailure;
    std::unique_ptr<CInputByteSource> m_pSource;
    // In the order of the streams' first packets, which becomes the order of the result.
    std::vector<std::unique_ptr<CExtractedFile>> m_Files;
    // Position in m_Files by stream id, or -1 while no packet of that id was taken. With 256
    // entries each BYTE value has a slot, so lookups need no range check.
    std::array<int, 256> m_Index;
};

HRESULT CExtraction::Open() {
    HRESULT hr = CInputByteSource::Open(m_Request.input, &m_pSource, &m_pFailure->nErrno);
    if (FAILED(hr)) return hr;
    // The refusal is only noted here, because a pack found further into the prefix overrides it
    // below. That search is made only when the prefix does not start as a pack stream, so a
    // recognised kind that is refused stays refused.
    const char* pszRefusal = SystemStreamRefusal(m_pSource->Prefix(), m_pSource->PrefixBytes());
    // Bytes in front of a pack are read past, as muxing does, with a warning.
    const std::optional<size_t> cbLeading =
        DetectPackStream(m_pSource->Prefix(), m_pSource->PrefixBytes()) == PackStreamKind::None
            ? FindLeadingPack(m_pSource->Prefix(), m_pSource->PrefixBytes())
            : std::nullopt;
    if (cbLeading) {
        m_pResult->llLeadingBytes = static_cast<LONGLONG>(*cbLeading);
        pszRefusal = nullptr;
    }
    if (pszRefusal != nullptr) {
        m_pFailure->reason = pszRefusal;
        return VFW_E_INVALID_FILE_FORMAT;
    }
    return S_OK;
}

HRESULT CExtraction::Take(const SystemStreamPacket& packet) {
    const BYTE bId = packet.bStreamId;
    if (!Chosen(m_Request, bId)) {
        LeftOutPackets& left = bId == kPaddingStreamId ? m_pResult->padding : m_pResult->other;
        ++left.nPackets;
        left.cbPayload += packet.cbPayload;
        // The list by stream serves the default choice only; with an explicit choice, left-out
        // streams are just added to the totals.
        if (m_Request.streams.empty() && bId != kPaddingStreamId) CountLeftOut(packet);
        return S_OK;
    }
    // The first packet of an id creates its file object, though not yet the file on disk. The
    // index set here also tells CheckChosenFound that the stream exists.
    if (m_Index[bId] < 0) {
        std::unique_ptr<CExtractedFile> pFile(new (std::nothrow) CExtractedFile(bId));
        if (pFile == nullptr || FAILED(pFile->Init())) return E_OUTOFMEMORY;
        m_Files.push_back(std::move(pFile));
        m_Index[bId] = static_cast<int>(m_Files.size() - 1);
    }
    CExtractedFile& file = *m_Files[static_cast<size_t>(m_Index[bId])];
    const HRESULT hr = file.Append(packet.pPayload, packet.cbPayload, m_Request);
    if (FAILED(hr)) {
        m_pFailure->subject = file.Path();
        m_pFailure->nErrno = file.LastErrno();
    }
    return hr;
}

void CExtraction::CountLeftOut(const SystemStreamPacket& packet) {
    std::vector<LeftOutStream>& streams = m_pResult->otherStreams;
    auto it = std::find_if(streams.begin(), streams.end(), [&](const LeftOutStream& known) {
        return known.bStreamId == packet.bStreamId;
    });
    // A new id is added at the end with zero counts, and the lines below then count this packet
    // for new and known ids alike.
    if (it == streams.end()) it = streams.insert(streams.end(), LeftOutStream{packet.bStreamId, {}});
    ++it->packets.nPackets;
    it->packets.cbPayload += packet.cbPayload;
}

// Runs before Finish, so a missing stream ends the run before any file is committed.
HRESULT CExtraction::CheckChosenFound() {
    for (const BYTE bId : m_Request.streams) {
        if (m_Index[bId] >= 0) continue;
        m_pFailure->reason = "it holds no stream " + StreamIdText(bId);
        return VFW_E_UNSUPPORTED_STREAM;
    }
    // Reached with no files only under the default choice, since each id of an explicit list has
    // been found by now.
    if (m_Files.empty()) {
        m_pFailure->reason = "it holds no MPEG-1 video and no MPEG audio stream";
        return VFW_E_UNSUPPORTED_STREAM;
    }
    return S_OK;
}

// Every file is complete before any takes its name, so that a full disk leaves none behind.
HRESULT CExtraction::Finish() {
    // Writes the last partial buffers. A stream that never filled its buffer is named and opened
    // only here.
    for (const auto& pFile : m_Files) {
        const HRESULT hr = pFile->Flush(m_Request);
        if (FAILED(hr)) {
            m_pFailure->subject = pFile->Path();
            m_pFailure->nErrno = pFile->LastErrno();
            return hr;
        }
    }
    for (const auto& pFile : m_Files) {
        const HRESULT hr = pFile->Commit();
        if (FAILED(hr)) {
            m_pFailure->subject = pFile->Path();
            m_pFailure->nErrno = pFile->LastErrno();
            return hr;
        }
        m_pResult->streams.push_back(pFile->Summary());
    }
    return S_OK;
}

HRESULT CExtraction::Run() {
    HRESULT hr = Open();
    if (FAILED(hr)) return hr;
    CSystemStreamPacketReader reader(m_pSource.get());
    for (;;) {
        SystemStreamPacket packet;
        hr = reader.Next(&packet);
        if (FAILED(hr)) return hr;
        // S_FALSE marks the end of the input. It is a success code, so the FAILED test above lets
        // it through.
        if (hr == S_FALSE) break;
        hr = Take(packet);
        if (FAILED(hr)) return hr;
    }
    m_pResult->nPacks = reader.Packs();
    m_pResult->nDamage = reader.DamageCount();
    try {
        // The leading bytes the reader skipped as damage are warned of as what they are.
        for (const SystemStreamDamage& place : reader.Damage()) {
            // With 2,048 leading bytes, a place at offset 0 is dropped and taken off the count,
            // while one at 10,000 is kept.
            if (place.llOffset < m_pResult->llLeadingBytes) {
                --m_pResult->nDamage;
            } else {
                m_pResult->damage.push_back(place);
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = CheckChosenFound();
    if (FAILED(hr)) return hr;
    return Finish();
}

}  // namespace

// "/media/clip.mpg" with 0xE0 and "m1v" gives "/media/clip.0xE0.m1v", or "out/clip.0xE0.m1v" when
// directory is "out". Standard input gives names such as "stdin.0xC0.mp2".
std::string ExtractedFileName(const std::string& input, const std::string& directory,
                              BYTE bStreamId, const char* pszExtension) {
    const bool bStandardInput = input == "-";
    const size_t iSlash = input.rfind('/');
    std::string base = bStandardInput                ? std::string("stdin")
                       : iSlash == std::string::npos ? input
                                                     : input.substr(iSlash + 1);
    const size_t iDot = base.rfind('.');
    // Only the last extension goes, so "a.b.mpg" becomes "a.b". A name whose only dot comes first,
    // such as ".mpg", is kept whole, as it would otherwise be empty.
    if (iDot != std::string::npos && iDot != 0) base.resize(iDot);
    std::string place = directory;
    if (place.empty() && !bStandardInput && iSlash != std::string::npos) {
        // The slash is kept, so an input directly under "/" gets its files there and not in the
        // current directory.
        place = input.substr(0, iSlash + 1);
    }
    if (!place.empty() && place.back() != '/') place += '/';
    return place + base + "." + StreamIdText(bStreamId) + "." + pszExtension;
}

const char* ExtractedExtension(BYTE bStreamId, const BYTE* pFirst, size_t cbFirst) {
    if (IsVideoStreamId(bStreamId)) return HoldsMpeg2Video(pFirst, cbFirst) ? "m2v" : "m1v";
    if (!IsAudioStreamId(bStreamId)) return "bin";
    // Tries every byte position, since a stream's first payload may begin in the middle of a
    // frame.
    for (size_t i = 0; i + kAudioHeaderBytes <= cbFirst; ++i) {
        MpegAudioHeader header;
        if (pFirst[i] != 0xFF || !ParseAudioHeader(pFirst + i, &header)) continue;
        // A sync pattern inside a frame is not followed by the next frame's header.
        const size_t iNext = i + header.cbFrame;
        MpegAudioHeader next;
        // A frame length of zero gives no place to look for the next header, so the candidate is
        // passed over. When the next header would lie beyond the gathered bytes, the candidate is
        // accepted without that check.
        if (header.cbFrame == 0 ||
            (iNext + kAudioHeaderBytes <= cbFirst &&
             (!ParseAudioHeader(pFirst + iNext, &next) || !next.SameStream(header)))) {
            continue;
        }
        static constexpr const char* kByLayer[] = {"mp1", "mp2", "mp3"};
        // Layers count from 1, the table from 0.
        return kByLayer[header.uLayer - 1];
    }
    return "mpa";
}

HRESULT ExtractStreams(const EXTRACT_REQUEST& request, EXTRACT_RESULT* pResult,
                       EXTRACT_FAILURE* pFailure) {
    *pResult = {};
    *pFailure = {};
    // One output path can hold only one stream, so the list must name exactly one. An empty list
    // is refused too, as it may match several.
    if (request.output && request.streams.size() != 1) return E_INVALIDARG;
    // Strings and vectors throw when memory runs out; callers get a result code instead.
    try {
        CExtraction extraction(request, pResult, pFailure);
        return extraction.Run();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tarn::tarnmux
