// The file a run writes: positioned writes into a temporary file beside the output, renamed
// into place only on Commit, so a failed run never leaves a truncated file under the output's
// name nor destroys an earlier one. The temporary file has no name until Commit (O_TMPFILE)
// where the file system allows, so that even a killed process leaves nothing behind. A symbolic
// link at the name is written through: its target is replaced and the link stays. Standard
// output ("-") and other non-regular files (a pipe, /dev/null) are written straight, which
// needs contiguous positions.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>

#include "muxing/filters/system_stream_output.h"
#include "platform/win32/last_error.h"
#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

class COutputFile final : public ISystemStreamOutput {
public:
    COutputFile() = default;
    ~COutputFile() { Abandon(); }
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Creates the temporary file (mode 0666 less the umask, never an existing file; unnamed
    // where the file system allows) in the output's directory, or takes standard output for "-". Failures carry the system's code
    // (access denied, path not found, ...). Ignores SIGXFSZ, so that a file-size limit fails
    // the write with EFBIG instead of killing the process.
    HRESULT Open(const char* pszPath);
    // Writes straight to an open descriptor the caller keeps and closes (as for standard
    // output): positions must follow each other.
    HRESULT OpenDescriptor(int fd);
    bool IsOpen() const override { return m_Fd >= 0; }
    // True when positions must follow each other (standard output, a pipe, a device).
    bool IsStreamed() const override { return m_bStreamed; }

    // Empties the temporary file for a new run; a streamed output cannot start over and is
    // left as it is.
    HRESULT Rewind() override;
    // Writes cb bytes at llPosition. A streamed output accepts only the position that follows
    // the last byte written (ERROR_SEEK otherwise).
    HRESULT WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) override;
    // Makes the written bytes the output: renamed over the output's name, flushed to disk
    // first (file and directory) when that name is taken by an earlier file.
    // On failure the temporary file is removed and the output's name is left as it was.
    HRESULT Commit() override;
    // Closes and removes the temporary file, if any.
    void Abandon() override;

    // The temporary file's path (empty for a streamed output, an unnamed temporary file or when
    // none is open).
    const char* TemporaryPath() const { return m_szTemporary; }
    // The temporary file, open for reading as well, until Commit or Abandon closes it; -1 for
    // a streamed output.
    int ReadableDescriptor() const { return m_bStreamed ? -1 : m_Fd; }
    // One past the highest byte written.
    LONGLONG Size() const override { return m_llSize; }
    // The errno of the system call behind the last failure, 0 when none failed.
    int LastErrno() const override { return m_nErrno.load(std::memory_order_relaxed); }

private:
    // Records err for LastErrno and returns the HRESULT of its Win32 code.
    HRESULT Fail(int err, tarn::win32::IoDirection direction = tarn::win32::IoDirection::None);
    HRESULT OpenTemporary();
    // A fresh random name for the temporary twin in m_szTemporary.
    HRESULT FormatTemporaryName();
    // Links the unnamed temporary file under a fresh twin name.
    HRESULT NameUnnamedFile();
    void Close();

    int m_Fd = -1;
    // Set on the writing thread, read by the one that reports the failure.
    std::atomic<int> m_nErrno{0};
    bool m_bOwnsFd = false;
    bool m_bStreamed = false;
    bool m_bUnnamed = false;
    LONGLONG m_llSize = 0;
    LONGLONG m_llNext = 0;
    char m_szPath[PATH_MAX] = {};
    char m_szTemporary[PATH_MAX] = {};
};

}  // namespace tarn::tarnmux
