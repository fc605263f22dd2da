#include "platform/win32/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"

namespace tarn::win32::registry {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

DWORD ErrorFromErrno(IoDirection direction = IoDirection::None) {
    return Win32ErrorFromErrno(errno, direction);
}

std::string ParentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the directories above the file (private to the user, like the rest of ~/.config).
DWORD EnsureParentDirectory(const std::string& path) {
    const std::string directory = ParentDirectory(path);
    for (size_t pos = 1; pos <= directory.size(); ++pos) {
        if (pos != directory.size() && directory[pos] != '/') continue;
        const std::string prefix = directory.substr(0, pos);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno();
    }
    return ERROR_SUCCESS;
}

// The file names the modules that COM loads, so only a file of the user's own that nobody else
// may write is trusted.
DWORD ReadWholeFile(const std::string& path, std::string& text, bool& exists,
                    std::string& refusal) {
    text.clear();
    exists = false;
    // Non-blocking, so that a FIFO planted at the path is refused below instead of hanging us.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        if (errno == ENOENT) return ERROR_SUCCESS;
        return ErrorFromErrno(IoDirection::Read);
    }
    exists = true;
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) return ErrorFromErrno(IoDirection::Read);
    if (!S_ISREG(info.st_mode)) refusal = "not a regular file";
    if (static_cast<size_t>(info.st_size) > kMaxFileBytes) refusal = "file too large";
    if (info.st_uid != geteuid()) refusal = "the file belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) refusal = "other users may write the file";
    if (!refusal.empty()) return ERROR_BADDB;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrorFromErrno(IoDirection::Read);
        }
        if (n == 0) break;
        if (text.size() + static_cast<size_t>(n) > kMaxFileBytes) {
            refusal = "file too large";
            return ERROR_BADDB;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return ERROR_SUCCESS;
}

void ReportDamage(const std::string& path, const ParseError& error) {
    std::string message = "tarn registry: " + path + ": ";
    if (error.line != 0) message += "line " + std::to_string(error.line) + ": ";
    message += error.reason;
    message += " (the file is left unchanged)\n";
    OutputDebugStringA(message.c_str());
}

DWORD LoadFrom(const std::string& path, Key& root) {
    std::string text;
    bool exists = false;
    root = Key{};
    std::string refusal;
    const DWORD readError = ReadWholeFile(path, text, exists, refusal);
    if (readError == ERROR_BADDB) ReportDamage(path, ParseError{0, refusal});
    if (readError != ERROR_SUCCESS) return readError;
    ParseError error;
    if (!ParseRegistryText(text, root, error)) {
        ReportDamage(path, error);
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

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

// Writes the text to a new file beside path and renames it into place.
DWORD ReplaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0) return ErrorFromErrno(IoDirection::Write);
    DWORD error = WriteAll(file.Get(), text);
    if (error == ERROR_SUCCESS && fsync(file.Get()) != 0)
        error = ErrorFromErrno(IoDirection::Write);
    if (close(file.Release()) != 0 && error == ERROR_SUCCESS) {
        error = ErrorFromErrno(IoDirection::Write);
    }
    if (error == ERROR_SUCCESS && rename(temporary.c_str(), path.c_str()) != 0) {
        error = ErrorFromErrno(IoDirection::Write);
    }
    if (error != ERROR_SUCCESS) {
        unlink(temporary.c_str());
        return error;
    }
    FileDescriptor directory(
        open(ParentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) fsync(directory.Get());
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFilePath() {
    const char* explicitPath = std::getenv("TARN_REGISTRY");
    if (explicitPath != nullptr && explicitPath[0] != '\0') return explicitPath;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/tarn/registry";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/tarn/registry";
    return std::string();
}

DWORD LoadRegistry(Key& root) {
    const std::string path = RegistryFilePath();
    if (path.empty()) {
        root = Key{};
        return ERROR_PATH_NOT_FOUND;
    }
    return LoadFrom(path, root);
}

DWORD UpdateRegistry(RegistryChange& change) {
    const std::string path = RegistryFilePath();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    DWORD error = EnsureParentDirectory(path);
    if (error != ERROR_SUCCESS) return error;

    const std::string lockPath = path + ".lock";
    // A link planted at the lock's name would make us create or lock a file elsewhere.
    FileDescriptor lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.Get() < 0) return ErrorFromErrno();
    while (flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) return ErrorFromErrno();
    }

    Key root;
    error = LoadFrom(path, root);
    if (error != ERROR_SUCCESS) return error;
    bool modified = false;
    error = change.Apply(root, modified);
    if (error != ERROR_SUCCESS || !modified) return error;
    std::string text;
    if (!SerializeRegistryText(root, text)) return ERROR_INVALID_DATA;
    return ReplaceFile(path, text);  // the lock goes with its descriptor
}

}  // namespace tarn::win32::registry
