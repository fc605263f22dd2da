#include "apps/tarnmux/mux/spooled_input.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/win32/last_error.h"
#include "platform/win32/temp_path.h"

namespace tarn::tarnmux {

namespace {

constexpr size_t kCopyBytes = 1 << 20;
constexpr int kPipeBytes = 1 << 20;

// The name the copy gets while it has one, as GetTempFileNameA names temporary files.
constexpr const char* kNamePattern = "tsiXXXXXX.tmp";
constexpr int kSuffixChars = 4;

HRESULT FromErrno(int err, win32::IoDirection direction) {
    return HRESULT_FROM_WIN32(win32::SetLastErrorFromErrno(err, direction));
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, const BYTE* p, size_t cb) {
    while (cb > 0) {
        const ssize_t n = write(fd, p, cb);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        p += n;
        cb -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

CSpooledInput::~CSpooledInput() {
    if (m_Fd >= 0) close(m_Fd);
}

HRESULT CSpooledInput::Fail(const std::string& file, bool bCreate, int nErrno) {
    m_Failure = SPOOL_FAILURE{file, bCreate, nErrno};
    return FromErrno(nErrno, win32::IoDirection::Write);
}

HRESULT CSpooledInput::Create() {
    if (m_Fd >= 0) return E_UNEXPECTED;
    char szDirectory[MAX_PATH];
    const DWORD cchDirectory = GetTempPathA(MAX_PATH, szDirectory);
    if (cchDirectory == 0 || cchDirectory >= MAX_PATH) return E_FAIL;
    // Made here rather than by GetTempFileNameA, so that a failure keeps its own errno.
    m_Name = std::string(szDirectory) + kNamePattern;
    const std::string pattern = m_Name;
    m_Fd = mkostemps(m_Name.data(), kSuffixChars, O_CLOEXEC);
    if (m_Fd < 0) return Fail(pattern, true, errno);
    unlink(m_Name.c_str());
    m_ReadPath = "/proc/self/fd/" + std::to_string(m_Fd);
    return S_OK;
}

HRESULT CSpooledInput::CopyFrom(IByteSource* pSource) {
    std::unique_ptr<BYTE[]> pBuffer(new (std::nothrow) BYTE[kCopyBytes]);
    if (pBuffer == nullptr) return E_OUTOFMEMORY;
    for (;;) {
        size_t cbRead = 0;
        const HRESULT hr = pSource->Read(pBuffer.get(), kCopyBytes, &cbRead);
        if (FAILED(hr)) return hr;
        if (cbRead == 0) return S_OK;
        if (const int nErrno = WriteAll(m_Fd, pBuffer.get(), cbRead); nErrno != 0) {
            return Fail(m_Name, false, nErrno);
        }
    }
}

HRESULT CSpooledInput::Spool(IByteSource* pSource) {
    const HRESULT hr = Create();
    return FAILED(hr) ? hr : CopyFrom(pSource);
}

HRESULT CSpooledInput::Spool(CInputByteSource* pInput) {
    HRESULT hr = Create();
    if (FAILED(hr)) return hr;
    if (const int nErrno = WriteAll(m_Fd, pInput->Prefix(), pInput->PrefixBytes()); nErrno != 0) {
        return Fail(m_Name, false, nErrno);
    }
    if (pInput->PrefixIsWhole()) return S_OK;
    const int fd = pInput->Descriptor();
    // A larger pipe lets the writer run on while the copy is made; refused, the default stays.
    fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    for (bool bSpliced = false;;) {
        const ssize_t n =
            splice(fd, nullptr, m_Fd, nullptr, kCopyBytes, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (n > 0) {
            bSpliced = true;
            continue;
        }
        if (n == 0) return S_OK;
        const int nErrno = errno;
        if (nErrno == EINTR) continue;
        // Not a pipe (a terminal, a socket): read after the prefix like any input.
        if (nErrno == EINVAL && !bSpliced) {
            CFdByteSource rest(fd);
            return CopyFrom(&rest);
        }
        if (nErrno == ENOSPC || nErrno == EDQUOT || nErrno == EFBIG) {
            return Fail(m_Name, false, nErrno);
        }
        return FromErrno(nErrno, win32::IoDirection::Read);
    }
}

}  // namespace tarn::tarnmux
