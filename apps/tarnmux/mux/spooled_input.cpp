/*
 * Copies a source that can be read only once into an unnamed temporary file, which can then be
 * opened again and again. Spool creates the file, removes its name at once and fills it; the
 * descriptor kept in m_fd is what keeps the data alive, so ReadPath works only while this object
 * exists.
 */
#include "apps/tarnmux/mux/spooled_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/win32/last_error.h"
#include "platform/win32/temp_path.h"

namespace tarn::tarnmux {

namespace {

constexpr size_t kCopyBytes = 1 << 20;

HRESULT FromErrno(int err, win32::IoDirection direction) {
    return HRESULT_FROM_WIN32(win32::SetLastErrorFromErrno(err, direction));
}

HRESULT WriteAll(int fd, const BYTE* p, size_t cb) {
    while (cb > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = write(fd, p, cb);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FromErrno(errno, win32::IoDirection::Write);
        p += n;
        cb -= static_cast<size_t>(n);
    }
    return S_OK;
}

}  // namespace

CSpooledInput::~CSpooledInput() {
    if (m_fd >= 0) close(m_fd);
}

HRESULT CSpooledInput::Spool(IByteSource* pSource) {
    if (m_fd >= 0) return E_UNEXPECTED;
    char szDirectory[MAX_PATH];
    char szName[MAX_PATH];
    const DWORD cchDirectory = GetTempPathA(MAX_PATH, szDirectory);
    if (cchDirectory == 0 || cchDirectory >= MAX_PATH) return E_FAIL;
    // With 0 as the number, this call also creates the file, so open needs no O_CREAT.
    if (GetTempFileNameA(szDirectory, "tsi", 0, szName) == 0) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    m_fd = open(szName, O_RDWR | O_CLOEXEC);
    // Saved because unlink may overwrite errno.
    const int nOpenErrno = errno;
    unlink(szName);
    if (m_fd < 0) return FromErrno(nOpenErrno, win32::IoDirection::Write);
    m_readPath = "/proc/self/fd/" + std::to_string(m_fd);
    std::unique_ptr<BYTE[]> pBuffer(new (std::nothrow) BYTE[kCopyBytes]);
    if (pBuffer == nullptr) return E_OUTOFMEMORY;
    for (;;) {
        size_t cbRead = 0;
        HRESULT hr = pSource->Read(pBuffer.get(), kCopyBytes, &cbRead);
        if (FAILED(hr)) return hr;
        if (cbRead == 0) return S_OK;
        hr = WriteAll(m_fd, pBuffer.get(), cbRead);
        if (FAILED(hr)) return hr;
    }
}

}  // namespace tarn::tarnmux
