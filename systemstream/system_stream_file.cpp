/*
 * Opens a path or standard input, checks what kind of file it is, and runs the system stream
 * parser over it through a CStreamWindow. Both public functions go through ReadFile and differ in
 * the kinds of file they take and in whether a sink is passed on.
 */
#include "systemstream/system_stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "systemstream/stream_window.h"
#include "systemstream/system_stream_parser.h"
#include "platform/win32/last_error.h"

namespace {

HRESULT HResultFromErrno(int err) {
    return HRESULT_FROM_WIN32(
        tarn::win32::Win32ErrorFromErrno(err, tarn::win32::IoDirection::Read));
}

// Closes the descriptor on every way out of ReadFile, unless it is standard input, which is not
// owned. Copying is barred because two objects would close the same descriptor.
class CFileDescriptor {
public:
    CFileDescriptor(int fd, bool bOwned) : m_Fd(fd), m_bOwned(bOwned) {}
    ~CFileDescriptor() {
        if (m_Fd >= 0 && m_bOwned) close(m_Fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_Fd; }

private:
    const int m_Fd;
    const bool m_bOwned;
};

enum class FileKinds { AnyButDirectory, RegularOnly };

HRESULT ReadFile(const char* pszPath, FileKinds kinds, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                 SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink) {
    if (pszPath == nullptr || pReport == nullptr) return E_POINTER;
    // With RegularOnly, "-" is an ordinary file name.
    const bool bStandardInput = kinds == FileKinds::AnyButDirectory && std::strcmp(pszPath, "-") == 0;
    const CFileDescriptor file(bStandardInput ? STDIN_FILENO : open(pszPath, O_RDONLY | O_CLOEXEC),
                               !bStandardInput);
    // errno is read at once, and before the destructor's close(), which could change it.
    if (file.Get() < 0) return HResultFromErrno(errno);
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) return HResultFromErrno(errno);
    // Tested before the directory check, so a directory gives E_INVALIDARG here and
    // ERROR_DIRECTORY for the other kind. The check is needed because open() for reading succeeds
    // on a directory.
    if (kinds == FileKinds::RegularOnly && !S_ISREG(info.st_mode)) return E_INVALIDARG;
    if (S_ISDIR(info.st_mode)) return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    // The file is read front to back once.
    if (S_ISREG(info.st_mode)) posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Reads from the descriptor's present position, so offsets on standard input count from there.
    // The window does not own the descriptor; file is declared first and so outlives it.
    CStreamWindow window(file.Get());
    return ParseSystemStream(&window, options, pReport, pSink);
}

}  // namespace

HRESULT ReadSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                             SYSTEM_STREAM_REPORT* pReport, ISystemStreamSink* pSink) {
    return ReadFile(pszPath, FileKinds::AnyButDirectory, options, pReport, pSink);
}

HRESULT ParseSystemStreamFile(const char* pszPath, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                              SYSTEM_STREAM_REPORT* pReport) {
    return ReadFile(pszPath, FileKinds::RegularOnly, options, pReport, nullptr);
}
