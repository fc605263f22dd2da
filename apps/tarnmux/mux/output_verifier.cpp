#include "apps/tarnmux/mux/output_verifier.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <system_error>

#include "apps/tarnmux/mux/parsed_read_ahead.h"
#include "muxing/graph/mux_input.h"
#include "muxing/parsers/system_stream_packets.h"
#include "platform/win32/last_error.h"
#include "systemstream/system_stream_parser.h"

namespace tarn::tarnmux {

namespace {

using LL = long long;

std::string StreamName(const VERIFY_INPUT& input) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%02X", input.bStreamId);
    return std::string("stream ") + sz + " (" +
           (input.path == "-" ? "standard input" : input.path) + ")";
}

// The bytes an input's source delivered, read back from its file range by range.
class CRangeReadBack {
public:
    static constexpr size_t kBufferBytes = 128 * 1024;
    // Audio comes at a few kilobytes a second: a small buffer keeps many inputs' memory down.
    static constexpr size_t kAudioBufferBytes = 32 * 1024;

    ~CRangeReadBack() {
        if (m_Fd >= 0) close(m_Fd);
    }

    // The errno of the failed call, 0 when open.
    int Open(const std::string& path, CDeliveredRanges* pRanges, size_t cbBuffer) {
        m_pRanges = pRanges;
        m_cbBuffer = cbBuffer;
        m_pBuffer.reset(new (std::nothrow) BYTE[m_cbBuffer]);
        if (m_pBuffer == nullptr) return ENOMEM;
        m_Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return m_Fd < 0 ? errno : 0;
    }

    // As CParsedReadAhead::Next. A file that now ends before a range does ends there.
    HRESULT Next(const BYTE** ppData, size_t* pcb, std::string* pReason) {
        while (m_Range.cb == 0) {
            const HRESULT hr = m_pRanges->Take(&m_Range);
            if (FAILED(hr)) *pReason = "no memory to follow its source";
            if (hr != S_OK) return hr;
        }
        const size_t cb = static_cast<size_t>(std::min<LONGLONG>(m_Range.cb, m_cbBuffer));
        ssize_t cbRead = 0;
        do {
            cbRead = pread(m_Fd, m_pBuffer.get(), cb, static_cast<off_t>(m_Range.llOffset));
        } while (cbRead < 0 && errno == EINTR);
        if (cbRead < 0) {
            const int nErrno = errno;
            *pReason = std::strerror(nErrno);
            return HRESULT_FROM_WIN32(
                win32::SetLastErrorFromErrno(nErrno, win32::IoDirection::Read));
        }
        if (cbRead == 0) return S_FALSE;
        m_Range.llOffset += cbRead;
        m_Range.cb -= cbRead;
        *ppData = m_pBuffer.get();
        *pcb = static_cast<size_t>(cbRead);
        return S_OK;
    }

private:
    CDeliveredRanges* m_pRanges = nullptr;
    size_t m_cbBuffer = 0;
    std::unique_ptr<BYTE[]> m_pBuffer;
    int m_Fd = -1;
    FILE_RANGE m_Range;
};

// One input read again, by its parser or from the places its source took its bytes, compared
// with the payload of the output's packets of its stream as the reader meets them: only the
// blocks read ahead are kept.
class CInputCursor {
public:
    explicit CInputCursor(const VERIFY_INPUT& input) : m_Input(input) {}

    HRESULT Open(std::string* pFinding) {
        if (m_Input.pRanges != nullptr) {
            m_pReadBack.reset(new (std::nothrow) CRangeReadBack());
            if (m_pReadBack == nullptr) return E_OUTOFMEMORY;
            const int nErrno = m_pReadBack->Open(m_Input.path, m_Input.pRanges,
                                                 IsAudioStreamId(m_Input.bStreamId)
                                                     ? CRangeReadBack::kAudioBufferBytes
                                                     : CRangeReadBack::kBufferBytes);
            if (nErrno == 0) return S_OK;
            *pFinding =
                StreamName(m_Input) + ": cannot read the input again: " + std::strerror(nErrno);
            return HRESULT_FROM_WIN32(
                win32::SetLastErrorFromErrno(nErrno, win32::IoDirection::Read));
        }
        std::string reason;
        HRESULT hr = m_Input.bSourceStreamId
                         ? CMuxInput::OpenStreamOf(m_Input.path, *m_Input.bSourceStreamId, -1,
                                                   &m_pInput, &reason)
                         : CMuxInput::Open(m_Input.path, &m_pInput, &reason);
        if (hr == S_OK) {
            m_pReadAhead.reset(new (std::nothrow) CParsedReadAhead(m_pInput.get()));
            return m_pReadAhead == nullptr ? E_OUTOFMEMORY : m_pReadAhead->Start();
        }
        if (SUCCEEDED(hr)) hr = E_UNEXPECTED;
        *pFinding = StreamName(m_Input) + ": cannot read the input again: " + reason;
        return hr;
    }

    // Compares the payload of the stream's next packet, which begins at llPayloadOffset in the
    // output. A difference is recorded, and the stream is compared no further; a failure to
    // read the input comes back.
    HRESULT Match(std::span<const BYTE> payload, ULONGLONG llPayloadOffset, std::string* pFinding) {
        size_t iDone = 0;
        while (iDone < payload.size() && !m_bDiffers) {
            if (m_iUsed == m_cbHave) {
                const HRESULT hr = Refill(pFinding);
                if (FAILED(hr)) return hr;
                if (hr == S_FALSE) {
                    m_llExtra += payload.size() - iDone;
                    return S_OK;
                }
            }
            const size_t cb = std::min(payload.size() - iDone, m_cbHave - m_iUsed);
            const BYTE* pIn = m_pData + m_iUsed;
            const BYTE* pOut = payload.data() + iDone;
            if (std::memcmp(pIn, pOut, cb) != 0) {
                size_t i = 0;
                while (pIn[i] == pOut[i]) ++i;
                char sz[160];
                std::snprintf(sz, sizeof sz,
                              ": the output differs from the input at payload byte %llu (output "
                              "offset %llu)",
                              static_cast<unsigned long long>(m_llMatched + i),
                              static_cast<unsigned long long>(llPayloadOffset + iDone + i));
                m_Finding = StreamName(m_Input) + sz;
                m_bDiffers = true;
                return S_OK;
            }
            m_llMatched += cb;
            m_iUsed += cb;
            iDone += cb;
        }
        return S_OK;
    }

    // Once the output has been read: what differs, "" when the stream is the input's.
    HRESULT Finish(std::string* pFinding) {
        if (m_bDiffers) {
            *pFinding = m_Finding;
            return S_FALSE;
        }
        if (m_llExtra != 0) {
            *pFinding = StreamName(m_Input) + ": the output holds " + std::to_string(m_llExtra) +
                        " payload bytes more than the input's " + std::to_string(m_llMatched);
            return S_FALSE;
        }
        if (m_iUsed == m_cbHave) {
            const HRESULT hr = Refill(pFinding);
            if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        }
        *pFinding = StreamName(m_Input) + ": the output holds only " + std::to_string(m_llMatched) +
                    " payload bytes of the stream; the input has more";
        return S_FALSE;
    }

private:
    // The input's next bytes: S_FALSE at its end.
    HRESULT Refill(std::string* pFinding) {
        if (m_bEnded) return S_FALSE;
        m_iUsed = m_cbHave = 0;
        std::string reason;
        const HRESULT hr = m_pReadBack != nullptr
                               ? m_pReadBack->Next(&m_pData, &m_cbHave, &reason)
                               : m_pReadAhead->Next(&m_pData, &m_cbHave, &reason);
        if (FAILED(hr)) {
            *pFinding = StreamName(m_Input) + ": cannot read the input again: " + reason;
            return hr;
        }
        m_bEnded = hr == S_FALSE;
        return hr;
    }

    const VERIFY_INPUT& m_Input;
    std::unique_ptr<CMuxInput> m_pInput;
    // Destroyed before the input it reads.
    std::unique_ptr<CParsedReadAhead> m_pReadAhead;
    // Instead of the two above, for an input whose source said where its bytes lie.
    std::unique_ptr<CRangeReadBack> m_pReadBack;
    const BYTE* m_pData = nullptr;
    size_t m_cbHave = 0;
    size_t m_iUsed = 0;
    bool m_bEnded = false;
    bool m_bDiffers = false;
    std::string m_Finding;
    ULONGLONG m_llMatched = 0;
    // Payload bytes of the output past the input's end.
    ULONGLONG m_llExtra = 0;
};

// The output mapped read-only, its pages let go behind the reader: read in place, without a
// copy, while only the window's pages count in the process's memory.
class COutputMapping {
public:
    static constexpr ULONGLONG kWindowBytes = 4u << 20;

    ~COutputMapping() {
        if (m_pData != nullptr) munmap(m_pData, m_cb);
    }

    // The errno of the failed call, 0 when mapped.
    int Map(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        struct stat info {};
        int nErrno = 0;
        if (fstat(fd, &info) != 0) {
            nErrno = errno;
        } else if (info.st_size > 0) {
            void* p =
                mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                nErrno = errno;
            } else {
                m_pData = static_cast<BYTE*>(p);
                m_cb = static_cast<size_t>(info.st_size);
                madvise(m_pData, m_cb, MADV_SEQUENTIAL);
            }
        }
        close(fd);
        return nErrno;
    }

    std::span<const BYTE> Bytes() const { return {m_pData, m_cb}; }

    // The reader is at llPos: the pages more than a window behind it go (read again from the
    // page cache, should anything look back).
    void ReachedOffset(ULONGLONG llPos) {
        if (llPos < m_llReleased + 2 * kWindowBytes) return;
        // On a page, as madvise wants its start.
        const ULONGLONG llUpTo = (llPos - kWindowBytes) & ~ULONGLONG{0xFFFF};
        madvise(m_pData + m_llReleased, static_cast<size_t>(llUpTo - m_llReleased), MADV_DONTNEED);
        m_llReleased = llUpTo;
    }

private:
    BYTE* m_pData = nullptr;
    size_t m_cb = 0;
    ULONGLONG m_llReleased = 0;
};

// Hands each packet of the output to its input's cursor as the reader goes; the pages of a
// mapped output (when given) are let go behind it.
class CVerifySink final : public ISystemStreamSink {
public:
    CVerifySink(std::vector<std::unique_ptr<CInputCursor>>* pCursors,
                const std::vector<VERIFY_INPUT>& inputs, COutputMapping* pMapping,
                std::string* pFinding)
        : m_pMapping(pMapping), m_pFinding(pFinding) {
        for (size_t i = 0; i < inputs.size(); ++i)
            m_rgpById[inputs[i].bStreamId] = (*pCursors)[i].get();
    }

    HRESULT OnPack(const PACK_INFO& pack) override {
        if (m_pMapping != nullptr) m_pMapping->ReachedOffset(pack.llOffset);
        return S_OK;
    }
    HRESULT OnPacket(const PACKET_INFO& packet, std::span<const BYTE> payload) override {
        CInputCursor* pCursor = m_rgpById[packet.bStreamId];
        // A stream that no input made is named once the whole output has been read.
        if (pCursor == nullptr || payload.empty()) return S_OK;
        return pCursor->Match(payload, packet.llPayloadOffset, m_pFinding);
    }

private:
    CInputCursor* m_rgpById[256] = {};
    COutputMapping* m_pMapping;
    std::string* m_pFinding;
};

HRESULT CannotReadOutput(std::string* pFinding, int nErrno) {
    *pFinding = "cannot read the output back";
    return HRESULT_FROM_WIN32(win32::SetLastErrorFromErrno(nErrno, win32::IoDirection::Read));
}

}  // namespace

// Every input read again beside the output, and what the whole output says once read.
class CVerification {
public:
    explicit CVerification(const std::vector<VERIFY_INPUT>& inputs) : m_Inputs(inputs) {}

    HRESULT Open(std::string* pFinding) {
        for (const VERIFY_INPUT& input : m_Inputs) {
            auto pCursor = std::unique_ptr<CInputCursor>(new (std::nothrow) CInputCursor(input));
            if (pCursor == nullptr) return E_OUTOFMEMORY;
            const HRESULT hr = pCursor->Open(pFinding);
            if (FAILED(hr)) return hr;
            m_Cursors.push_back(std::move(pCursor));
        }
        return S_OK;
    }

    // Reads the output through *pWindow to its end: as VerifyOutput.
    HRESULT Check(CStreamWindow* pWindow, COutputMapping* pMapping, std::string* pFinding) {
        SYSTEM_STREAM_PARSE_OPTIONS options;
        options.bRecordPacks = false;
        options.bRecordPackets = false;
        options.bCollectPayload = false;
        options.nMaxViolations = 1;
        SYSTEM_STREAM_REPORT report;
        CVerifySink sink(&m_Cursors, m_Inputs, pMapping, pFinding);
        HRESULT hr = ParseSystemStream(pWindow, options, &report, &sink);
        // An input that could not be read again has said so in *pFinding.
        if (FAILED(hr)) {
            if (pFinding->empty()) *pFinding = "cannot read the output back";
            return hr;
        }
        if (!report.IsValid()) {
            const STREAM_VIOLATION& first = report.violations.front();
            *pFinding = "the output is not a well-formed system stream: " +
                        std::to_string(report.nViolations) + " violation(s), the first at offset " +
                        std::to_string(first.llOffset) + ": " + first.message;
            return S_FALSE;
        }
        for (const STREAM_PAYLOAD_INFO& found : report.streams) {
            bool bKnown = false;
            for (const VERIFY_INPUT& input : m_Inputs)
                bKnown = bKnown || input.bStreamId == found.bStreamId;
            if (!bKnown) {
                char sz[96];
                std::snprintf(sz, sizeof sz, "the output holds stream 0x%02X, which no input made",
                              found.bStreamId);
                *pFinding = sz;
                return S_FALSE;
            }
        }
        for (const std::unique_ptr<CInputCursor>& pCursor : m_Cursors) {
            hr = pCursor->Finish(pFinding);
            if (hr != S_OK) return hr;
        }
        pFinding->clear();
        return S_OK;
    }

private:
    const std::vector<VERIFY_INPUT>& m_Inputs;
    std::vector<std::unique_ptr<CInputCursor>> m_Cursors;
};

HRESULT VerifyOutput(const std::string& outputPath, const std::vector<VERIFY_INPUT>& inputs,
                     std::string* pFinding) {
    pFinding->clear();
    // The run is over: its sources have added every range they will.
    for (const VERIFY_INPUT& input : inputs) {
        if (input.pRanges != nullptr) input.pRanges->End();
    }
    CVerification verification(inputs);
    const HRESULT hr = verification.Open(pFinding);
    if (FAILED(hr)) return hr;
    COutputMapping mapping;
    const int nErrno = mapping.Map(outputPath);
    if (nErrno != 0) return CannotReadOutput(pFinding, nErrno);
    CStreamWindow window(mapping.Bytes());
    return verification.Check(&window, &mapping, pFinding);
}

COutputFollower::COutputFollower() = default;

COutputFollower::~COutputFollower() {
    WriterDone(0);
    if (m_Thread.joinable()) m_Thread.join();
    if (m_Fd >= 0) close(m_Fd);
}

HRESULT COutputFollower::Start(int fdOutput, std::vector<VERIFY_INPUT> inputs,
                               std::function<LONGLONG()> written, std::string* pFinding) {
    pFinding->clear();
    m_Inputs = std::move(inputs);
    m_Written = std::move(written);
    m_pVerification.reset(new (std::nothrow) CVerification(m_Inputs));
    if (m_pVerification == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = m_pVerification->Open(pFinding);
    if (FAILED(hr)) return hr;
    m_Fd = fcntl(fdOutput, F_DUPFD_CLOEXEC, 0);
    if (m_Fd < 0) return CannotReadOutput(pFinding, errno);
    // Without a thread of its own the check reads the output once it is written.
    try {
        m_Thread = std::thread(&COutputFollower::Run, this);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return S_OK;
}

HRESULT COutputFollower::Finish(std::string* pFinding) {
    if (m_pVerification == nullptr) return E_UNEXPECTED;
    if (m_Thread.joinable()) {
        m_Thread.join();
    } else {
        Run();
    }
    *pFinding = m_Finding;
    return m_hr;
}

void COutputFollower::WriterDone(LONGLONG llSize) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_llFinal < 0) m_llFinal = llSize;
    }
    m_Changed.notify_all();
    // The run is over: a range not added by now never comes.
    for (const VERIFY_INPUT& input : m_Inputs) {
        if (input.pRanges != nullptr) input.pRanges->End();
    }
}

ULONGLONG COutputFollower::WaitBeyond(ULONGLONG llEnd) {
    // The writer is asked often enough that the check keeps close behind it.
    constexpr std::chrono::milliseconds kPoll{1};
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        if (m_llFinal >= 0) return static_cast<ULONGLONG>(m_llFinal);
        const LONGLONG llWritten = m_Written();
        if (llWritten > 0 && static_cast<ULONGLONG>(llWritten) > llEnd) {
            return static_cast<ULONGLONG>(llWritten);
        }
        m_Changed.wait_for(lock, kPoll);
    }
}

void COutputFollower::Run() {
    // Room for the largest packet and a little over: the file is read close behind the writer.
    constexpr size_t kWindowBytes = 256 * 1024;
    CStreamWindow window(m_Fd, this, kWindowBytes);
    std::string finding;
    const HRESULT hr = m_pVerification->Check(&window, nullptr, &finding);
    if (FAILED(hr) && window.ReadErrno() != 0) {
        CannotReadOutput(&finding, window.ReadErrno());
    }
    m_hr = hr;
    m_Finding = std::move(finding);
}

}  // namespace tarn::tarnmux
