#include "libtarnmux/descriptor_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/win32/last_error.h"

namespace tarn::libtarnmux {

namespace {

// Blocks SIGPIPE on this thread for one write, and takes back a SIGPIPE that the write raised
// (one that was pending before stays for the application). A pipe whose reader goes away in
// the middle of a write raises it even when the write returns the bytes it wrote.
class CPipeSignalGuard {
public:
    CPipeSignalGuard() {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous);
        m_bWasPending = PipeSignalPending();
    }
    ~CPipeSignalGuard() {
        if (!m_bWasPending && PipeSignalPending()) {
            const timespec now{};
            while (sigtimedwait(&m_Pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
    }
    CPipeSignalGuard(const CPipeSignalGuard&) = delete;
    CPipeSignalGuard& operator=(const CPipeSignalGuard&) = delete;

private:
    static bool PipeSignalPending() {
        sigset_t pending;
        sigemptyset(&pending);
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t m_Pipe;
    sigset_t m_Previous;
    bool m_bWasPending = false;
};

}  // namespace

int CDescriptorOutput::Open(int fd, std::string* pWhy) {
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    if (flags < 0) {
        *pWhy = "it is not an open descriptor";
        return EBADF;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        *pWhy = "it is open for reading only";
        return EBADF;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int err = errno;
        *pWhy = "it cannot be examined";
        return err;
    }
    m_Fd = fd;
    m_bSocket = S_ISSOCK(info.st_mode);
    m_llSize = 0;
    return 0;
}

HRESULT CDescriptorOutput::Fail(int err) {
    m_nErrno.store(err, std::memory_order_relaxed);
    return HRESULT_FROM_WIN32(tarn::win32::SetLastErrorFromErrno(err, tarn::win32::IoDirection::Write));
}

long CDescriptorOutput::WriteOnce(const BYTE* pData, size_t cb) {
    if (m_bSocket) return send(m_Fd, pData, cb, MSG_NOSIGNAL);
    const int errSaved = errno;
    long n = 0;
    int err = 0;
    {
        CPipeSignalGuard guard;
        n = write(m_Fd, pData, cb);
        err = errno;
    }
    errno = n < 0 ? err : errSaved;
    return n;
}

HRESULT CDescriptorOutput::WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) {
    if (!IsOpen()) return E_UNEXPECTED;
    // A descriptor cannot go back: the stream must arrive in one piece after another.
    if (llPosition != m_llSize) return Fail(ESPIPE);
    size_t cbDone = 0;
    while (cbDone < cb) {
        const long n = WriteOnce(pData + cbDone, cb - cbDone);
        if (n >= 0) {
            // A regular file writes at least one byte or fails; nothing written means no room.
            if (n == 0) return Fail(ENOSPC);
            cbDone += static_cast<size_t>(n);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EAGAIN && err != EWOULDBLOCK) return Fail(err);
        // A non-blocking descriptor: wait until it takes more.
        pollfd wait{m_Fd, POLLOUT, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) return Fail(errno);
    }
    m_llSize += static_cast<LONGLONG>(cb);
    return S_OK;
}

HRESULT CDescriptorOutput::Commit() {
    if (!IsOpen()) return E_UNEXPECTED;
    m_Fd = -1;
    return S_OK;
}

}  // namespace tarn::libtarnmux
