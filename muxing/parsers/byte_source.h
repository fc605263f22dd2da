// Where a parser's bytes come from: a file descriptor or a block of memory.
#pragma once

#include <cstddef>

#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Reads up to cb bytes; *pcbRead is 0 only at the end of the source.
    virtual HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) = 0;
    // The errno of the system call behind the last failed Read; 0 when no system call failed.
    virtual int LastErrno() const { return 0; }
};

// Reads an open descriptor (file, pipe, standard input); the caller keeps it open and closes it.
// Given a position, it reads a regular file from there with pread, leaving the descriptor's own
// offset alone, so that several threads can read one descriptor at places of their own.
class CFdByteSource final : public IByteSource {
public:
    explicit CFdByteSource(int fd, LONGLONG llPosition = -1) : m_Fd(fd), m_llPosition(llPosition) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;
    int LastErrno() const override { return m_nErrno; }

private:
    int m_Fd;
    LONGLONG m_llPosition;
    int m_nErrno = 0;
};

// Reads bytes the caller owns and keeps alive.
class CMemoryByteSource final : public IByteSource {
public:
    CMemoryByteSource(const BYTE* pData, size_t cb) : m_pData(pData), m_cbData(cb) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;

private:
    const BYTE* m_pData;
    size_t m_cbData;
    size_t m_cbRead = 0;
};

// Replays bytes already taken from a source (to tell its kind), then reads on from it: a pipe
// cannot be rewound.
class CReplayByteSource final : public IByteSource {
public:
    CReplayByteSource(const BYTE* pPrefix, size_t cbPrefix, IByteSource* pRest)
        : m_Prefix(pPrefix, cbPrefix), m_pRest(pRest) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override;
    int LastErrno() const override { return m_pRest->LastErrno(); }

private:
    CMemoryByteSource m_Prefix;
    IByteSource* m_pRest;
    bool m_bPrefixDone = false;
};

}  // namespace tarn::tarnmux
