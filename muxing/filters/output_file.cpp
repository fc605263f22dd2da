#include "muxing/filters/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "muxing/filters/file_size_signal.h"
#include "muxing/filters/symlink_target.h"
#include "platform/win32/last_error.h"

namespace tarn::tarnmux {

namespace {

using tarn::win32::IoDirection;

// Six letters from the kernel's random pool (the clock when it has none to give).
void RandomSuffix(char* pszOut) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(getpid()) << 20);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    for (size_t i = 0; i < sizeof(bytes); ++i) pszOut[i] = kLetters[bytes[i] % 36];
    pszOut[sizeof(bytes)] = '\0';
}

// The directory that holds pszPath ("." for a bare name); szDir holds PATH_MAX bytes, and
// pszPath is shorter than that.
void DirectoryOf(const char* pszPath, char* szDir) {
    const char* pszSlash = std::strrchr(pszPath, '/');
    if (pszSlash == nullptr) {
        std::strcpy(szDir, ".");
        return;
    }
    const size_t cbDir = pszSlash == pszPath ? 1 : static_cast<size_t>(pszSlash - pszPath);
    std::memcpy(szDir, pszPath, cbDir);
    szDir[cbDir] = '\0';
}

// Bytes of a name kept in its temporary twin: the rest must fit NAME_MAX.
constexpr int kMaxBaseInTemporary = 200;
constexpr int kTemporaryAttempts = 100;

}  // namespace

HRESULT COutputFile::Fail(int err, IoDirection direction) {
    m_nErrno.store(err, std::memory_order_relaxed);
    return HRESULT_FROM_WIN32(tarn::win32::SetLastErrorFromErrno(err, direction));
}

HRESULT COutputFile::Open(const char* pszPath) {
    if (pszPath == nullptr) return E_POINTER;
    if (IsOpen()) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    IgnoreFileSizeSignal();
    m_nErrno.store(0, std::memory_order_relaxed);
    m_llSize = 0;
    m_llNext = 0;
    m_szTemporary[0] = '\0';
    m_bUnnamed = false;
    if (std::strcmp(pszPath, "-") == 0) return OpenDescriptor(STDOUT_FILENO);
    if (pszPath[0] == '\0') return Fail(ENOENT);
    // A link at the name is written through: the temporary file goes beside its target and is
    // renamed onto it, and the link stays.
    const int errLink = FollowSymlinks(pszPath, m_szPath);
    if (errLink != 0) return Fail(errLink);

    struct stat st {};
    if (stat(m_szPath, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe is written in place: renaming over it would replace it.
            const int fd = open(m_szPath, O_WRONLY | O_CLOEXEC);
            if (fd < 0) return Fail(errno);
            m_Fd = fd;
            m_bOwnsFd = true;
            m_bStreamed = true;
            return S_OK;
        }
    }
    m_bStreamed = false;
    return OpenTemporary();
}

HRESULT COutputFile::OpenDescriptor(int fd) {
    if (IsOpen()) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    if (fd < 0) return Fail(EBADF);
    m_Fd = fd;
    m_bOwnsFd = false;
    m_bStreamed = true;
    m_llSize = 0;
    m_llNext = 0;
    m_szPath[0] = '\0';
    m_szTemporary[0] = '\0';
    m_bUnnamed = false;
    return S_OK;
}

HRESULT COutputFile::FormatTemporaryName() {
    const char* pszSlash = std::strrchr(m_szPath, '/');
    const int cbDir = pszSlash == nullptr ? 0 : static_cast<int>(pszSlash - m_szPath + 1);
    const char* pszBase = m_szPath + cbDir;
    char szSuffix[8];
    RandomSuffix(szSuffix);
    const int cch = std::snprintf(m_szTemporary, sizeof(m_szTemporary), "%.*s.%.*s.%s.tmp", cbDir,
                                  m_szPath, kMaxBaseInTemporary, pszBase, szSuffix);
    if (cch < 0 || static_cast<size_t>(cch) >= sizeof(m_szTemporary)) {
        m_szTemporary[0] = '\0';
        return Fail(ENAMETOOLONG);
    }
    return S_OK;
}

HRESULT COutputFile::OpenTemporary() {
    // Open for reading too, so that the run's bytes can be checked as they are written.
    // A file without a name first: a process killed in the middle of a run, even by SIGKILL,
    // then leaves nothing behind. File systems without O_TMPFILE get a named twin.
    char szDir[PATH_MAX];
    DirectoryOf(m_szPath, szDir);
    const int fdUnnamed = open(szDir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fdUnnamed >= 0) {
        m_Fd = fdUnnamed;
        m_bOwnsFd = true;
        m_bUnnamed = true;
        return S_OK;
    }
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const HRESULT hr = FormatTemporaryName();
        if (FAILED(hr)) return hr;
        const int fd = open(m_szTemporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_Fd = fd;
            m_bOwnsFd = true;
            return S_OK;
        }
        const int err = errno;
        if (err != EEXIST) {
            m_szTemporary[0] = '\0';
            return Fail(err);
        }
    }
    m_szTemporary[0] = '\0';
    return Fail(EEXIST);
}

HRESULT COutputFile::NameUnnamedFile() {
    char szFdPath[64];
    std::snprintf(szFdPath, sizeof(szFdPath), "/proc/self/fd/%d", m_Fd);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const HRESULT hr = FormatTemporaryName();
        if (FAILED(hr)) return hr;
        // Through /proc needs no privilege; AT_EMPTY_PATH is the way without /proc.
        if (linkat(AT_FDCWD, szFdPath, AT_FDCWD, m_szTemporary, AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && linkat(m_Fd, "", AT_FDCWD, m_szTemporary, AT_EMPTY_PATH) == 0)) {
            return S_OK;
        }
        const int err = errno;
        if (err != EEXIST) {
            m_szTemporary[0] = '\0';
            return Fail(err, IoDirection::Write);
        }
    }
    m_szTemporary[0] = '\0';
    return Fail(EEXIST);
}

HRESULT COutputFile::Rewind() {
    if (!IsOpen()) return E_UNEXPECTED;
    if (m_bStreamed) return S_OK;
    // Truncating, even an empty file, makes ext4 write the file out when it is closed; the
    // first run's file is still empty.
    struct stat st {};
    if (fstat(m_Fd, &st) != 0) return Fail(errno, IoDirection::Write);
    if (st.st_size != 0 && ftruncate(m_Fd, 0) != 0) return Fail(errno, IoDirection::Write);
    m_llSize = 0;
    m_llNext = 0;
    return S_OK;
}

HRESULT COutputFile::WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) {
    if (!IsOpen()) return E_UNEXPECTED;
    if (pData == nullptr && cb != 0) return E_POINTER;
    if (llPosition < 0) return Fail(EINVAL);
    if (m_bStreamed && llPosition != m_llNext) return Fail(ESPIPE, IoDirection::Write);
    size_t cbDone = 0;
    while (cbDone < cb) {
        const ssize_t n =
            m_bStreamed ? write(m_Fd, pData + cbDone, cb - cbDone)
                        : pwrite(m_Fd, pData + cbDone, cb - cbDone,
                                 static_cast<off_t>(llPosition + static_cast<LONGLONG>(cbDone)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno, IoDirection::Write);
        }
        // A regular file writes at least one byte or fails; nothing written means no room.
        if (n == 0) return Fail(ENOSPC, IoDirection::Write);
        cbDone += static_cast<size_t>(n);
    }
    const LONGLONG llEnd = llPosition + static_cast<LONGLONG>(cb);
    m_llNext = llEnd;
    if (llEnd > m_llSize) m_llSize = llEnd;
    return S_OK;
}

void COutputFile::Close() {
    if (m_Fd >= 0 && m_bOwnsFd) close(m_Fd);
    m_Fd = -1;
    m_bOwnsFd = false;
}

HRESULT COutputFile::Commit() {
    if (!IsOpen()) return E_UNEXPECTED;
    if (m_bStreamed) {
        Close();
        return S_OK;
    }
    // Only a replace is made durable: a crash after renaming over an earlier file must not
    // leave an empty one in its place, while a new name has nothing to lose, and the sync
    // would double the run's time (a new file reaches the disk as for cp or ffmpeg).
    struct stat st {};
    const bool bReplacing = lstat(m_szPath, &st) == 0;
    HRESULT hr = S_OK;
    if (bReplacing && fsync(m_Fd) != 0) hr = Fail(errno, IoDirection::Write);
    // The name comes last, just before the rename, so that only a moment has one.
    if (SUCCEEDED(hr) && m_bUnnamed) hr = NameUnnamedFile();
    m_bUnnamed = false;
    const int fd = m_Fd;
    m_Fd = -1;
    m_bOwnsFd = false;
    if (close(fd) != 0 && SUCCEEDED(hr)) hr = Fail(errno, IoDirection::Write);
    if (SUCCEEDED(hr) && rename(m_szTemporary, m_szPath) != 0) hr = Fail(errno);
    if (FAILED(hr)) {
        if (m_szTemporary[0] != '\0') unlink(m_szTemporary);
        m_szTemporary[0] = '\0';
        return hr;
    }
    m_szTemporary[0] = '\0';
    if (!bReplacing) return S_OK;
    // The rename itself reaches the disk with its directory.
    char szDir[PATH_MAX];
    DirectoryOf(m_szPath, szDir);
    const int dirFd = open(szDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return S_OK;
}

void COutputFile::Abandon() {
    // An unnamed file goes with its descriptor.
    Close();
    m_bUnnamed = false;
    if (m_szTemporary[0] != '\0') {
        unlink(m_szTemporary);
        m_szTemporary[0] = '\0';
    }
}

}  // namespace tarn::tarnmux
