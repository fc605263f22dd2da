#include "apps/tarnmux/cli/check_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "apps/systemstream/system_stream_file.h"
#include "apps/systemstream/system_stream_parser.h"
#include "apps/tarnmux/cli/check_report.h"
#include "apps/tarnmux/cli/command_line.h"
#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/messages.h"
#include "platform/win32/last_error.h"

namespace {

// Enough violations to locate the damage without flooding the terminal; all are counted.
constexpr size_t kShownViolations = 20;
constexpr size_t kReadBlock = 1 << 20;

HRESULT ResultFromErrno(int err, tarn::win32::IoDirection direction) {
    return HRESULT_FROM_WIN32(tarn::win32::Win32ErrorFromErrno(err, direction));
}

// Reads everything from fd, for streams that cannot be mapped (pipes, terminals).
HRESULT ReadAll(int fd, std::vector<BYTE>* pBytes) {
    std::vector<BYTE> block;
    try {
        block.resize(kReadBlock);
        for (;;) {
            const ssize_t cbRead = read(fd, block.data(), block.size());
            if (cbRead < 0 && errno == EINTR) continue;
            if (cbRead < 0) return ResultFromErrno(errno, tarn::win32::IoDirection::Read);
            if (cbRead == 0) return S_OK;
            pBytes->insert(pBytes->end(), block.begin(), block.begin() + cbRead);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ParseSequential(int fd, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                        SYSTEM_STREAM_REPORT* pReport) {
    std::vector<BYTE> bytes;
    const HRESULT hr = ReadAll(fd, &bytes);
    if (FAILED(hr)) return hr;
    return ParseSystemStream(bytes, options, pReport);
}

// A file that is neither regular nor a directory (a pipe, /dev/stdin) is read front to back.
HRESULT ParseUnmappable(const std::string& path, const SYSTEM_STREAM_PARSE_OPTIONS& options,
                        SYSTEM_STREAM_REPORT* pReport, bool* pbDirectory) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return ResultFromErrno(errno, tarn::win32::IoDirection::Read);
    if (S_ISDIR(info.st_mode)) {
        *pbDirectory = true;
        return E_INVALIDARG;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ResultFromErrno(errno, tarn::win32::IoDirection::Read);
    const HRESULT hr = ParseSequential(fd, options, pReport);
    close(fd);
    return hr;
}

}  // namespace

int RunCheck(const std::string& path) {
    const std::string name = InputDisplayName(path);
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bCollectPayload = false;
    options.nMaxViolations = kShownViolations;
    SYSTEM_STREAM_REPORT report;
    HRESULT hr = S_OK;
    bool bDirectory = false;
    if (path == kStandardStreamName) {
        hr = ParseSequential(STDIN_FILENO, options, &report);
    } else {
        hr = ParseSystemStreamFile(path.c_str(), options, &report);
        if (hr == E_INVALIDARG) hr = ParseUnmappable(path, options, &report, &bDirectory);
    }
    if (bDirectory) {
        ReportMessage(name.c_str(), "cannot read: is a directory");
        return kExitUsage;
    }
    if (FAILED(hr)) {
        ReportFailure(name.c_str(), "cannot read", hr);
        return kExitUsage;
    }
    PrintSystemStreamReport(name.c_str(), report, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportFailure("standard output", "cannot write",
                      ResultFromErrno(errno, tarn::win32::IoDirection::Write));
        return kExitFailure;
    }
    return report.IsValid() ? kExitSuccess : kExitFailure;
}
