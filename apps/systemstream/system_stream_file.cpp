/*
 * Parses a system stream held in a regular file by mapping all of it read-only and passing the
 * mapping to ParseSystemStream as one span. Two small owners close the descriptor and undo the
 * mapping on every way out, so each check can simply return. A failed system call comes back as
 * the HRESULT of its errno; once the file is mapped, the result is the parser's own.
 */
#include "apps/systemstream/system_stream_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "apps/systemstream/system_stream_parser.h"
#include "platform/win32/last_error.h"

namespace {

HRESULT HResultFromErrno(int err) {
    return HRESULT_FROM_WIN32(
        tarn::win32::Win32ErrorFromErrno(err, tarn::win32::IoDirection::Read));
}

class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    const int m_fd;
};

// Owns a mapping; the span from Bytes is valid only while this object lives. mmap reports failure
// as MAP_FAILED, not null, so that is the value tested.
class CMappedView {
public:
    CMappedView(void* pView, size_t cbView) : m_pView(pView), m_cbView(cbView) {}
    ~CMappedView() {
        if (m_pView != MAP_FAILED) {
            munmap(m_pView, m_cbView);
        }
    }
    CMappedView(const CMappedView&) = delete;
    CMappedView& operator=(const CMappedView&) = delete;
    bool IsValid() const { return m_pView != MAP_FAILED; }
    // The file is read front to back once.
    void AdviseSequential() const { madvise(m_pView, m_cbView, MADV_SEQUENTIAL); }
    std::span<const BYTE> Bytes() const { return {static_cast<const BYTE*>(m_pView), m_cbView}; }

private:
    void* const m_pView;
    const size_t m_cbView;
};

}  // namespace

HRESULT ParseSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                              SYSTEM_STREAM_REPORT* pReport) {
    if (pszPath == nullptr || pReport == nullptr) {
        return E_POINTER;
    }
    const CFileDescriptor file(open(pszPath, O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return HResultFromErrno(errno);
    }
    struct stat info {};
    // Asked of the open descriptor, so the type and size belong to the very file that gets mapped.
    if (fstat(file.Get(), &info) != 0) {
        // errno is converted before the descriptor's destructor runs, since close may change it.
        return HResultFromErrno(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return E_INVALIDARG;
    }
    if (info.st_size == 0) {
        // An empty file cannot be mapped; it is still a stream with findings of its own.
        return ParseSystemStream({}, options, pReport);
    }
    const auto cbFile = static_cast<size_t>(info.st_size);
    const CMappedView view(mmap(nullptr, cbFile, PROT_READ, MAP_PRIVATE, file.Get(), 0), cbFile);
    if (!view.IsValid()) {
        return HResultFromErrno(errno);
    }
    view.AdviseSequential();
    return ParseSystemStream(view.Bytes(), options, pReport);
}
