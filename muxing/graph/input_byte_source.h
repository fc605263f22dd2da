// An input file or standard input as a parser's byte source. Its first bytes are read ahead to
// tell the stream's kind and then handed to the parser again, since a pipe cannot be rewound.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "muxing/parsers/byte_source.h"
#include "muxing/parsers/read_ahead_byte_source.h"

namespace tarn::tarnmux {

class CInputByteSource final : public IByteSource {
public:
    // Bytes read ahead: enough for the three audio frames (behind a small ID3v2 tag) or the
    // sequence header that tell a stream's kind.
    static constexpr size_t kPrefixBytes = 64 * 1024;

    ~CInputByteSource() override;
    CInputByteSource(const CInputByteSource&) = delete;
    CInputByteSource& operator=(const CInputByteSource&) = delete;

    // Opens path ("-": standard input) and reads the prefix. A directory is refused with
    // ERROR_DIRECTORY; other failures carry the system's code, and *pnErrno the errno behind
    // it (0 when no system call failed) when pnErrno is given. Without bReadAhead a regular
    // file is read on the caller's thread too (a caller that reads ahead itself).
    static HRESULT Open(const std::string& path, std::unique_ptr<CInputByteSource>* ppSource,
                        int* pnErrno = nullptr, bool bReadAhead = true);

    const BYTE* Prefix() const { return m_Prefix.data(); }
    size_t PrefixBytes() const { return m_Prefix.size(); }
    // The prefix is the whole input.
    bool PrefixIsWhole() const { return m_bEndInPrefix; }
    // The input's size when it is a regular file, else -1.
    LONGLONG Size() const { return m_llSize; }
    // The open descriptor, for reads at places of the caller's own (pread); this object keeps
    // and closes it.
    int Descriptor() const { return m_Fd; }

    // Before the first read past the prefix: the size of the blocks a regular file is read
    // ahead in.
    void SetReadAheadBlockBytes(size_t cb) {
        if (m_pReadAhead != nullptr) m_pReadAhead->SetBlockBytes(cb);
    }

    // The prefix first, then the rest of the input.
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;
    int LastErrno() const override { return m_pReplay->LastErrno(); }

private:
    CInputByteSource(int fd, bool bOwnsFd);
    HRESULT ReadPrefix(bool bReadAhead);

    int m_Fd;
    bool m_bOwnsFd;
    LONGLONG m_llSize = -1;
    std::vector<BYTE> m_Prefix;
    bool m_bEndInPrefix = false;
    CFdByteSource m_Rest;
    // A regular file is read ahead on a thread of its own; a pipe or terminal is read directly,
    // as a read from it may wait for good.
    std::unique_ptr<CReadAheadByteSource> m_pReadAhead;
    std::unique_ptr<CReplayByteSource> m_pReplay;
};

}  // namespace tarn::tarnmux
