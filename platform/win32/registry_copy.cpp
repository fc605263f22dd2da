/*
 * Replaces a file as a whole: the text goes to a new file in the same directory, is synced and is
 * then renamed over the old one, so a reader finds either the old contents or the new. The usual
 * way writes an unnamed file and links it to a random name just before the rename. Where that is
 * not possible, a named copy is used from the start. Both ways form names by one pattern, by which
 * the cleanup recognises copies that were left behind.
 */
#include "platform/win32/registry_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/win32/error_codes.h"
#include "platform/win32/file_descriptor.h"
#include "platform/win32/last_error.h"

namespace tarn::win32::registry {

namespace {

// Part of the name in both ways of writing and in IsNewCopyName; if they differed, left copies
// would not be found.
constexpr const char kCopyMark[] = ".new-";
// Must match the six X of the mkostemp template below, which is the number that call replaces.
constexpr size_t kSuffixChars = 6;
constexpr int kNameTries = 64;

// Reads errno, so it has to be called before any other call that could change it.
DWORD ErrorFromErrno(IoDirection direction = IoDirection::None) {
    return Win32ErrorFromErrno(errno, direction);
}

// "/a/reg" gives "/a", "/reg" gives "/" and "reg" gives ".". The copy must be in this directory
// because rename cannot cross file systems.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<path>.new-" and six letters or digits from the kernel's random pool.
bool RandomCopyName(const std::string& path, std::string* pName) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kSuffixChars];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    *pName = path + kCopyMark;
    // The size less one leaves out the closing NUL, so 62 characters remain: a byte of 200 gives
    // 200 % 62 = 14, the letter o.
    for (unsigned char b : bytes) *pName += kLetters[b % (sizeof kLetters - 1)];
    return true;
}

// write may take less than it was given, so the loop goes on from where it stopped: if 4 of 10
// bytes were taken, the next call offers the 6 from offset 4.
DWORD WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrorFromErrno(IoDirection::Write);
        }
        done += static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

// The termination signals of this thread held back for the life of the holder: a signal that
// comes while the copy has a name ends the process only once the rename is done. Other threads
// of a host may still take one; the next writer then clears the copy.
class CTerminationSignalsHeld {
public:
    // The previous mask is saved and later restored as a whole, so a signal the caller had already
    // blocked stays blocked.
    CTerminationSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        m_bHeld = pthread_sigmask(SIG_BLOCK, &held, &m_Previous) == 0;
    }
    ~CTerminationSignalsHeld() {
        // Skipped if blocking failed, because m_Previous was then never filled. A signal that
        // arrived meanwhile is delivered once the mask is back.
        if (m_bHeld) pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
    }
    CTerminationSignalsHeld(const CTerminationSignalsHeld&) = delete;
    CTerminationSignalsHeld& operator=(const CTerminationSignalsHeld&) = delete;

private:
    sigset_t m_Previous;
    bool m_bHeld = false;
};

// Names the unnamed file fd and renames it over path.
DWORD NameAndRename(int fd, const std::string& path) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (int i = 0; i < kNameTries; ++i) {
        std::string name;
        if (!RandomCopyName(path, &name)) return ErrorFromErrno();
        const CTerminationSignalsHeld held;
        // The /proc entry is a link to the open file, and AT_SYMLINK_FOLLOW makes linkat name that
        // file instead of the link. linkat never replaces an existing file, so a name already
        // taken shows as EEXIST and another is tried.
        if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return ErrorFromErrno(IoDirection::Write);
        }
        if (rename(name.c_str(), path.c_str()) != 0) {
            // The error is taken before unlink, which may change errno.
            const DWORD error = ErrorFromErrno(IoDirection::Write);
            unlink(name.c_str());
            return error;
        }
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_EXISTS;
}

DWORD WriteAndSync(int fd, mode_t mode, const std::string& text) {
    // Whatever the umask: the mode is the registry's own.
    if (fchmod(fd, mode) != 0) return ErrorFromErrno();
    const DWORD error = WriteAll(fd, text);
    if (error != ERROR_SUCCESS) return error;
    // The contents must be on disk before the rename; otherwise a crash could leave the new name
    // with incomplete data.
    return fsync(fd) == 0 ? ERROR_SUCCESS : ErrorFromErrno(IoDirection::Write);
}

// Where the file system has no unnamed files (or /proc is missing): a named copy from the
// start, the signals held for all of its life.
DWORD ReplaceThroughNamedCopy(const std::string& path, mode_t mode, const std::string& text) {
    const CTerminationSignalsHeld held;
    std::string name = path + kCopyMark + "XXXXXX";
    // mkostemp writes the chosen letters into name itself, which the rename and the unlink below
    // then use.
    CFileDescriptor file(mkostemp(name.data(), O_CLOEXEC));
    if (file.Get() < 0) return ErrorFromErrno(IoDirection::Write);
    DWORD error = WriteAndSync(file.Get(), mode, text);
    // Closed by hand so that a late write error is noticed; Release keeps the descriptor from
    // being closed twice. An earlier error is kept.
    if (close(file.Release()) != 0 && error == ERROR_SUCCESS) {
        error = ErrorFromErrno(IoDirection::Write);
    }
    if (error == ERROR_SUCCESS && rename(name.c_str(), path.c_str()) != 0) {
        error = ErrorFromErrno(IoDirection::Write);
    }
    if (error != ERROR_SUCCESS) unlink(name.c_str());
    return error;
}

// EOPNOTSUPP comes from a file system without unnamed files, EISDIR from a kernel that does not
// know O_TMPFILE and sees a directory opened for writing.
bool IsUnnamedFileRefused(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

// For the path "/a/reg", "reg.new-aB3xY9" matches, while "reg.new-aB3" is too short and
// "reg.new-aB3x.9" has a character that is not allowed.
bool IsNewCopyName(const std::string& path, const std::string& name) {
    const std::string prefix = BaseNameOf(path) + kCopyMark;
    if (name.size() != prefix.size() + kSuffixChars ||
        name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

DWORD ReplaceWithNewCopy(const std::string& path, mode_t mode, const std::string& text) {
    CFileDescriptor file(open(DirectoryOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (file.Get() < 0) {
        if (IsUnnamedFileRefused(errno)) return ReplaceThroughNamedCopy(path, mode, text);
        return ErrorFromErrno(IoDirection::Write);
    }
    const DWORD error = WriteAndSync(file.Get(), mode, text);
    if (error != ERROR_SUCCESS) return error;
    // Without /proc the unnamed file cannot be given a name this way. It is given up and the text
    // is written again to a named copy.
    if (access("/proc/self/fd", X_OK) != 0) return ReplaceThroughNamedCopy(path, mode, text);
    return NameAndRename(file.Get(), path);
}

// Does what it can and reports nothing: an entry that cannot be examined or removed is left in
// place.
void RemoveLeftCopies(const std::string& path) {
    const std::string directory = DirectoryOf(path);
    DIR* pDir = opendir(directory.c_str());
    if (pDir == nullptr) return;
    const uid_t owner = geteuid();
    for (const dirent* pEntry = readdir(pDir); pEntry != nullptr; pEntry = readdir(pDir)) {
        if (!IsNewCopyName(path, pEntry->d_name)) continue;
        struct stat info {};
        // Does not follow links, so a symbolic link under a copy's name is seen as a link and left
        // alone.
        if (fstatat(dirfd(pDir), pEntry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode) && info.st_uid == owner) unlinkat(dirfd(pDir), pEntry->d_name, 0);
    }
    closedir(pDir);
}

}  // namespace tarn::win32::registry
