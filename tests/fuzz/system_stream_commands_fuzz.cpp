// The commands that read a system stream, end to end on one input: `check` (the report and the
// decoder model's notes), `extract` (each stream's file) and a remux's two passes, the scan and
// then every stream read again by its parser, over a copy that the input may change in
// between (cut, grown, a byte flipped, a packet's stream renamed). Rules: extract's files hold
// the packets' payloads; a remux's second pass delivers the bytes of the copy it reads, at
// their offsets; unchanged, no pass calls the input changed; changed, the passes agree on the
// streams (their packets and payload bytes) and the size, or a pass fails.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "systemstream/system_stream_file.h"
#include "apps/tarnmux/mux/stream_extraction.h"
#include "apps/tarnmux/mux/system_stream_input.h"
#include "systemstream/model/timing_model.h"
#include "muxing/parsers/stream_payload_source.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tarn::tarnmux;
using Bytes = std::vector<BYTE>;
using Payloads = std::map<BYTE, Bytes>;

// An input held in a file of memory, opened by its /proc path.
class CMemoryFile {
public:
    explicit CMemoryFile(const Bytes& bytes) : m_Fd(memfd_create("commands-fuzz", MFD_CLOEXEC)) {
        m_bWritten = m_Fd >= 0 && (bytes.empty() || write(m_Fd, bytes.data(), bytes.size()) ==
                                                        static_cast<ssize_t>(bytes.size()));
    }
    ~CMemoryFile() {
        if (m_Fd >= 0) close(m_Fd);
    }
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;
    bool Written() const { return m_bWritten; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_Fd); }

private:
    int m_Fd;
    bool m_bWritten = false;
};

// Every video and audio stream's payload as tarnmux's packet reader takes it apart, and the
// scan a remux's first pass makes.
Payloads PayloadsOf(const Bytes& bytes) {
    CMemoryByteSource source(bytes.data(), bytes.size());
    CSystemStreamPacketReader reader(&source);
    Payloads payloads;
    SystemStreamPacket packet;
    while (reader.Next(&packet) == S_OK) {
        if (!IsVideoStreamId(packet.bStreamId) && !IsAudioStreamId(packet.bStreamId)) continue;
        Bytes& payload = payloads[packet.bStreamId];
        payload.insert(payload.end(), packet.pPayload, packet.pPayload + packet.cbPayload);
    }
    return payloads;
}

SystemStreamScan ScanOf(const Bytes& bytes) {
    CMemoryByteSource source(bytes.data(), bytes.size());
    SystemStreamScan scan;
    FUZZ_CHECK(ScanSystemStream(&source, &scan) == S_OK);
    return scan;
}

// What a change must keep for the second pass to read on: the size and each stream's packets
// and payload bytes, whatever their order.
bool SameStreams(const SystemStreamScan& a, const SystemStreamScan& b) {
    const auto facts = [](const SystemStreamScan& scan) {
        std::vector<std::array<ULONGLONG, 3>> all;
        for (const ScannedStream& s : scan.streams)
            all.push_back({s.bStreamId, s.nPackets, s.cbPayload});
        std::sort(all.begin(), all.end());
        return all;
    };
    return a.llInputEnd == b.llInputEnd && facts(a) == facts(b);
}

void Check(const std::string& path, size_t cbInput) {
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bRecordPacks = false;
    options.bRecordPackets = false;
    options.bCollectPayload = false;
    options.cbStreamStart = 64;
    options.nMaxViolations = 20;
    SYSTEM_STREAM_REPORT report;
    CTimingModel timing;
    if (ReadSystemStreamFile(path.c_str(), options, &report, &timing) != S_OK) return;
    TIMING_NOTES notes;
    FUZZ_CHECK(timing.Finish(&notes) == S_OK);
    FUZZ_CHECK(report.cbStream == cbInput);
    for (const TIMING_NOTE& note : notes.notes) FUZZ_CHECK(note.llOffset <= cbInput);
}

void Extract(const std::string& path, const std::string& directory, const Payloads& payloads) {
    EXTRACT_REQUEST request;
    request.input = path;
    request.directory = directory;
    EXTRACT_RESULT result;
    EXTRACT_FAILURE failure;
    const HRESULT hr = ExtractStreams(request, &result, &failure);
    if (SUCCEEDED(hr)) {
        FUZZ_CHECK(result.streams.size() == payloads.size());
        for (const EXTRACTED_STREAM& stream : result.streams) {
            std::ifstream in(stream.path, std::ios::binary);
            const Bytes written((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            const auto it = payloads.find(stream.bStreamId);
            FUZZ_CHECK(it != payloads.end() && written == it->second);
            FUZZ_CHECK(stream.cbBytes == written.size());
        }
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        std::filesystem::remove(entry.path(), ignored);
    }
}

// Reads the input to its end; every piece must be the copy's payload at its offset.
HRESULT ReadToEnd(CMuxInput* pInput, const Bytes& payload) {
    std::vector<BYTE> buffer(pInput->Kind() == StreamKind::Mpeg1Video
                                 ? pInput->VideoFormat().AllocatorBufferBytes()
                                 : CMpegAudioParser::kAllocatorBufferBytes);
    for (;;) {
        ElementarySample piece;
        std::string reason;
        const HRESULT hr = pInput->ReadSample(buffer.data(), buffer.size(), &piece, &reason);
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        const size_t llOffset = static_cast<size_t>(piece.llOffset);
        FUZZ_CHECK(piece.cbData <= buffer.size());
        FUZZ_CHECK(llOffset + piece.cbData <= payload.size());
        FUZZ_CHECK(std::equal(buffer.begin(),
                              buffer.begin() + static_cast<std::ptrdiff_t>(piece.cbData),
                              payload.begin() + static_cast<std::ptrdiff_t>(llOffset)));
    }
}

// The copy the second pass reads: the input, or the input changed by the selector.
Bytes Changed(const Bytes& input, BYTE bSelector) {
    Bytes copy = input;
    const size_t cb = copy.size();
    switch (bSelector % 8) {
        case 4:
            copy.resize(cb * (bSelector >> 5) / 8);
            break;
        case 5:
            copy.insert(copy.end(), input.begin(), input.begin() + std::min<size_t>(cb, 4096));
            break;
        case 6:
            if (cb != 0) copy[(bSelector * 7919u) % cb] ^= 0x5A;
            break;
        case 7: {
            // The (n+1)-th packet start code gets another stream id.
            size_t nSkip = bSelector >> 3;
            for (size_t i = 0; i + 4 <= cb; ++i) {
                if (copy[i] == 0 && copy[i + 1] == 0 && copy[i + 2] == 1 && copy[i + 3] >= 0xBC &&
                    nSkip-- == 0) {
                    copy[i + 3] = IsAudioStreamId(copy[i + 3]) ? 0xE1 : 0xC1;
                    break;
                }
            }
            break;
        }
        default:
            break;
    }
    return copy;
}

void Remux(const Bytes& input, const Bytes& copy) {
    const CMemoryFile first(input);
    const CMemoryFile second(copy);
    if (!first.Written() || !second.Written()) return;
    std::unique_ptr<CInputByteSource> pOpened;
    if (CInputByteSource::Open(first.Path(), &pOpened) != S_OK || pOpened->PrefixBytes() == 0) {
        return;
    }
    std::vector<std::unique_ptr<CMuxInput>> inputs;
    SYSTEM_STREAM_INPUT file;
    std::string reason;
    // The first pass reads the input, the second (each stream) the copy.
    HRESULT hr = OpenSystemStreamInputs(second.Path(), std::move(pOpened), &inputs, &file, &reason);
    const bool bUnchanged = input == copy;
    if (bUnchanged) FUZZ_CHECK(hr != kInputChangedResult);
    if (FAILED(hr)) return;
    const SystemStreamScan scan = ScanOf(input);
    FUZZ_CHECK(inputs.size() == scan.streams.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        FUZZ_CHECK(inputs[i]->SourceStreamId() == scan.streams[i].bStreamId);
    }
    const Payloads payloads = PayloadsOf(copy);
    bool bAllRead = true;
    for (const std::unique_ptr<CMuxInput>& pInput : inputs) {
        const auto it = payloads.find(*pInput->SourceStreamId());
        hr = ReadToEnd(pInput.get(), it != payloads.end() ? it->second : Bytes());
        if (bUnchanged) FUZZ_CHECK(hr != kInputChangedResult);
        bAllRead = bAllRead && SUCCEEDED(hr);
    }
    if (bAllRead && !bUnchanged) FUZZ_CHECK(SameStreams(scan, ScanOf(copy)));
}

// Where extract writes, for the life of the process.
class CScratchDirectory {
public:
    CScratchDirectory() {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/commands-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_Path = pattern;
    }
    ~CScratchDirectory() {
        std::error_code ignored;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ignored);
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

const std::string& ScratchDirectory() {
    static const CScratchDirectory directory;
    return directory.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* pData, size_t cbData) {
    const Bytes input(pData, pData + cbData);
    const CMemoryFile file(input);
    if (!file.Written() || ScratchDirectory().empty()) return 0;
    Check(file.Path(), cbData);
    const Payloads payloads = PayloadsOf(input);
    Extract(file.Path(), ScratchDirectory(), payloads);
    const BYTE bSelector = cbData != 0 ? static_cast<BYTE>(pData[cbData - 1] ^ cbData) : 0;
    Remux(input, Changed(input, bSelector));
    return 0;
}
