/*
 * Maps the output into memory, parses it as a system stream and then compares each input's stream
 * with it. VerifyStream opens the input afresh and reads it piece by piece, while a CPayloadCursor
 * walks the packets that carry the same stream id and compares their payload in place. Pieces and
 * packets need not be cut at the same points, so the cursor keeps its position from one piece to
 * the next. S_FALSE means that a difference was found and ends the check at once; a failure code
 * means that the check could not be carried out.
 */
#include "apps/tarnmux/mux/output_verifier.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "apps/systemstream/system_stream_parser.h"
#include "apps/tarnmux/mux/mux_input.h"
#include "platform/win32/last_error.h"

namespace tarn::tarnmux {

namespace {

using LL = long long;

// The size of the one buffer that VerifyOutput allocates and the room VerifyStream offers to each
// ReadSample call, so the two must stay equal.
constexpr size_t kReadBytes = 256 * 1024;

std::string StreamName(const VERIFY_INPUT& input) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%02X", input.bStreamId);
    return std::string("stream ") + sz + " (" +
           (input.path == "-" ? "standard input" : input.path) + ")";
}

// The output mapped read-only for as long as the check runs.
class COutputMapping {
public:
    ~COutputMapping() {
        if (m_pData != nullptr) munmap(m_pData, m_cb);
    }

    HRESULT Map(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return FromErrno(errno);
        struct stat info {};
        HRESULT hr = S_OK;
        if (fstat(fd, &info) != 0) {
            // mmap refuses a length of zero, so an empty file is left unmapped and Bytes() returns
            // an empty span for it.
            hr = FromErrno(errno);
        } else if (info.st_size > 0) {
            m_cb = static_cast<size_t>(info.st_size);
            void* p = mmap(nullptr, m_cb, PROT_READ, MAP_PRIVATE, fd, 0);
            // MAP_FAILED is not null, so the result reaches m_pData only once checked; the
            // destructor would otherwise unmap an address that was never mapped.
            if (p == MAP_FAILED) {
                hr = FromErrno(errno);
            } else {
                m_pData = static_cast<BYTE*>(p);
                madvise(m_pData, m_cb, MADV_SEQUENTIAL);
            }
        }
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        return hr;
    }

    std::span<const BYTE> Bytes() const { return {m_pData, m_pData == nullptr ? 0 : m_cb}; }

private:
    static HRESULT FromErrno(int err) {
        return HRESULT_FROM_WIN32(win32::SetLastErrorFromErrno(err, win32::IoDirection::Read));
    }

    BYTE* m_pData = nullptr;
    size_t m_cb = 0;
};

enum class PayloadMatch { Same, Differs, EndedEarly };

// Walks the payload of one stream's packets in order.
class CPayloadCursor {
public:
    CPayloadCursor(std::span<const BYTE> stream, const std::vector<PACKET_INFO>& packets,
                   BYTE bStreamId)
        : m_stream(stream), m_packets(packets), m_bStreamId(bStreamId) {
        // Packet 0 may belong to another stream or carry no payload, so the first usable one is
        // looked for at once.
        NextPacket();
    }

    // Compares cb bytes at p with the next payload bytes; at a difference *pllOutputOffset
    // tells where it is in the output.
    PayloadMatch Match(const BYTE* p, size_t cb, ULONGLONG* pllOutputOffset) {
        // Each turn compares up to the end of the piece or of the packet, whichever is nearer.
        // With packets of 2000 and 1500 bytes, a piece of 3000 takes 2000 from the first and 1000
        // from the second, and the next call goes on at byte 1000 there. NextPacket does not stop
        // at an empty packet, so cbHere is at least 1 and the loop advances.
        while (cb > 0) {
            if (m_iPacket >= m_packets.size()) return PayloadMatch::EndedEarly;
            const PACKET_INFO& packet = m_packets[m_iPacket];
            const size_t cbHere =
                static_cast<size_t>(std::min<ULONGLONG>(cb, packet.cbPayload - m_cbUsedInPacket));
            const BYTE* pOut = m_stream.data() + packet.llPayloadOffset + m_cbUsedInPacket;
            if (std::memcmp(pOut, p, cbHere) != 0) {
                // memcmp has found a difference within cbHere, so this search needs no bound of
                // its own. The equal bytes before it still count as matched, which makes Matched()
                // the payload number of the first byte that differs.
                size_t i = 0;
                while (pOut[i] == p[i]) ++i;
                *pllOutputOffset = packet.llPayloadOffset + m_cbUsedInPacket + i;
                m_llMatched += static_cast<ULONGLONG>(i);
                return PayloadMatch::Differs;
            }
            m_llMatched += cbHere;
            m_cbUsedInPacket += cbHere;
            p += cbHere;
            cb -= cbHere;
            if (m_cbUsedInPacket == packet.cbPayload) {
                ++m_iPacket;
                NextPacket();
            }
        }
        return PayloadMatch::Same;
    }

    // Payload bytes matched so far.
    ULONGLONG Matched() const { return m_llMatched; }
    // Payload bytes left behind what was matched.
    ULONGLONG Remaining() const {
        // The current packet is counted whole and its used part taken off at the end: 1000 used of
        // 1500, with 700 more behind, leaves 1200. Past the last packet both terms are zero.
        ULONGLONG cb = 0;
        for (size_t i = m_iPacket; i < m_packets.size(); ++i) {
            if (m_packets[i].bStreamId == m_bStreamId) cb += m_packets[i].cbPayload;
        }
        return cb - m_cbUsedInPacket;
    }

private:
    // Moves to the next packet of the stream that has payload, from m_iPacket on.
    void NextPacket() {
        m_cbUsedInPacket = 0;
        while (m_iPacket < m_packets.size() && (m_packets[m_iPacket].bStreamId != m_bStreamId ||
                                                m_packets[m_iPacket].cbPayload == 0)) {
            ++m_iPacket;
        }
    }

    std::span<const BYTE> m_stream;
    // Held by reference, so the parsed report must outlive the cursor.
    const std::vector<PACKET_INFO>& m_packets;
    BYTE m_bStreamId;
    size_t m_iPacket = 0;
    ULONGLONG m_cbUsedInPacket = 0;
    ULONGLONG m_llMatched = 0;
};

HRESULT VerifyStream(std::span<const BYTE> stream, const std::vector<PACKET_INFO>& packets,
                     const VERIFY_INPUT& input, BYTE* pBuffer, std::string* pFinding) {
    std::unique_ptr<CMuxInput> pInput;
    std::string reason;
    HRESULT hr = input.bSourceStreamId ? CMuxInput::OpenStreamOf(input.path, *input.bSourceStreamId,
                                                                 -1, &pInput, &reason)
                                       : CMuxInput::Open(input.path, &pInput, &reason);
    if (hr != S_OK) {
        // S_FALSE from Open means a system stream and no input. Passed on, it would read as a
        // difference found, so it becomes a failure.
        if (SUCCEEDED(hr)) hr = E_UNEXPECTED;
        *pFinding = StreamName(input) + ": cannot read the input again: " + reason;
        return hr;
    }
    CPayloadCursor cursor(stream, packets, input.bStreamId);
    for (;;) {
        ElementarySample piece;
        hr = pInput->ReadSample(pBuffer, kReadBytes, &piece, &reason);
        if (FAILED(hr)) {
            *pFinding = StreamName(input) + ": cannot read the input again: " + reason;
            return hr;
        }
        if (hr == S_FALSE) break;
        ULONGLONG llOutputOffset = 0;
        const PayloadMatch match = cursor.Match(pBuffer, piece.cbData, &llOutputOffset);
        if (match == PayloadMatch::EndedEarly) {
            *pFinding = StreamName(input) + ": the output holds only " +
                        std::to_string(cursor.Matched()) +
                        " payload bytes of the stream; the input has more";
            return S_FALSE;
        }
        if (match == PayloadMatch::Differs) {
            char sz[160];
            std::snprintf(sz, sizeof sz,
                          ": the output differs from the input at payload byte %llu (output "
                          "offset %llu)",
                          static_cast<unsigned long long>(cursor.Matched()),
                          static_cast<unsigned long long>(llOutputOffset));
            *pFinding = StreamName(input) + sz;
            return S_FALSE;
        }
    }
    const ULONGLONG cbExtra = cursor.Remaining();
    if (cbExtra != 0) {
        *pFinding = StreamName(input) + ": the output holds " + std::to_string(cbExtra) +
                    " payload bytes more than the input's " + std::to_string(cursor.Matched());
        return S_FALSE;
    }
    return S_OK;
}

}  // namespace

HRESULT VerifyOutput(const std::string& outputPath, const std::vector<VERIFY_INPUT>& inputs,
                     std::string* pFinding) {
    pFinding->clear();
    COutputMapping mapping;
    HRESULT hr = mapping.Map(outputPath);
    if (FAILED(hr)) {
        *pFinding = "cannot read the output back";
        return hr;
    }
    SYSTEM_STREAM_PARSE_OPTIONS options;
    // The comparison reads the payload from the mapping through the packets' offsets, so no copy
    // is collected, and only the first violation is quoted.
    options.bRecordPacks = false;
    options.bCollectPayload = false;
    options.nMaxViolations = 1;
    SYSTEM_STREAM_REPORT report;
    hr = ParseSystemStream(mapping.Bytes(), options, &report);
    if (FAILED(hr)) {
        *pFinding = "cannot read the output back";
        return hr;
    }
    if (!report.IsValid()) {
        const STREAM_VIOLATION& first = report.violations.front();
        *pFinding =
            "the output is not a well-formed system stream: " + std::to_string(report.nViolations) +
            " violation(s), the first at offset " + std::to_string(first.llOffset) + ": " +
            first.message;
        return S_FALSE;
    }
    // VerifyStream looks only at packets with its own input's id, so a stream that belongs to no
    // input has to be caught here. The opposite case, an input with data whose stream is absent,
    // shows up there as an output that ends early.
    for (const STREAM_PAYLOAD_INFO& found : report.streams) {
        bool bKnown = false;
        for (const VERIFY_INPUT& input : inputs)
            bKnown = bKnown || input.bStreamId == found.bStreamId;
        if (!bKnown) {
            char sz[96];
            std::snprintf(sz, sizeof sz, "the output holds stream 0x%02X, which no input made",
                          found.bStreamId);
            *pFinding = sz;
            return S_FALSE;
        }
    }
    std::unique_ptr<BYTE[]> pBuffer(new (std::nothrow) BYTE[kReadBytes]);
    if (pBuffer == nullptr) return E_OUTOFMEMORY;
    for (const VERIFY_INPUT& input : inputs) {
        hr = VerifyStream(mapping.Bytes(), report.packets, input, pBuffer.get(), pFinding);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

}  // namespace tarn::tarnmux
