// A stream's bytes for a reader that goes front to back: any byte from a position on is within
// reach (up to the window's capacity), and what lies behind the position may be let go. Bytes
// already in memory are looked at in place; a file descriptor is read in large blocks, so that
// a stream of any length costs only the window.
#pragma once

#include <sys/types.h>

#include <memory>
#include <span>

#include "platform/win32/result_codes.h"
#include "platform/win32/types.h"

// A stream that is still being written: how far it may be read so far.
class IStreamGrowth {
public:
    // Waits until the stream holds more than llEnd bytes, or will grow no more: the length
    // that may be read then (llEnd or less once it has ended there).
    virtual ULONGLONG WaitBeyond(ULONGLONG llEnd) = 0;

protected:
    ~IStreamGrowth() = default;
};

class CStreamWindow {
public:
    static constexpr size_t kDefaultCapacity = size_t{1} << 20;

    // Over bytes all in memory; nothing is read or copied.
    explicit CStreamWindow(std::span<const BYTE> data);
    // Over an open descriptor (not owned), from its present position.
    CStreamWindow(int fd, size_t cbCapacity = kDefaultCapacity);
    // Over a file still being written (descriptor not owned), from its start: read at places
    // of its own as far as pGrowth says, so that its end is the writer's, not the file's.
    CStreamWindow(int fd, IStreamGrowth* pGrowth, size_t cbCapacity = kDefaultCapacity);
    CStreamWindow(const CStreamWindow&) = delete;
    CStreamWindow& operator=(const CStreamWindow&) = delete;

    // Makes the cb bytes from llPos on resident, or as many as the stream holds: fewer only at
    // its end. Bytes before llPos may go. cb is at most the capacity. A failed read or
    // allocation comes back, and stays: the stream is then taken to end where reading stopped.
    HRESULT Ensure(ULONGLONG llPos, size_t cb) {
        if (llPos + cb <= m_llEnd || m_bEnded) return m_hrRead;
        return Fill(llPos, cb);
    }
    // One past the last resident byte; the stream's length once Ended().
    ULONGLONG End() const { return m_llEnd; }
    bool Ended() const { return m_bEnded; }
    // A resident byte, and the resident bytes from one on.
    BYTE At(ULONGLONG llPos) const { return m_pData[llPos - m_llBase]; }
    const BYTE* Pointer(ULONGLONG llPos) const { return m_pData + (llPos - m_llBase); }
    // Reads on to the stream's end, letting every byte go: its length then.
    HRESULT ReadToEnd(ULONGLONG* pllLength);
    // The errno behind a failed read, 0 when none.
    int ReadErrno() const { return m_nReadErrno; }

private:
    HRESULT Fill(ULONGLONG llPos, size_t cb);
    // Moves the resident bytes from llPos on to the buffer's front.
    void Compact(ULONGLONG llPos);

    // Reads the next bytes into cbRoom bytes at pTo: as read(), 0 at the end.
    ssize_t ReadMore(BYTE* pTo, size_t cbRoom);

    const int m_Fd = -1;
    const size_t m_cbCapacity = 0;
    IStreamGrowth* const m_pGrowth = nullptr;
    // Growing only: the length that may be read without asking again.
    ULONGLONG m_llReadable = 0;
    std::unique_ptr<BYTE[]> m_pOwned;
    const BYTE* m_pData = nullptr;  // the byte at m_llBase
    ULONGLONG m_llBase = 0;
    ULONGLONG m_llEnd = 0;
    bool m_bEnded = false;
    HRESULT m_hrRead = S_OK;
    int m_nReadErrno = 0;
};
