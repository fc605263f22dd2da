/*
 * Loads a registry file into a tree of keys and writes a tree back. Loading checks the opened
 * file's kind, size, owner and mode before parsing its text; a file that fails is reported and
 * left as it is. Saving turns the whole tree into text and replaces the file in one step. It does
 * not create directories, so EnsureRegistryDirectory has to come first where they may be missing.
 */
#include "platform/win32/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win32/error_codes.h"
#include "platform/win32/file_descriptor.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/registry_copy.h"

namespace tarn::win32::registry {

namespace {

DWORD ErrorFromErrno(IoDirection direction = IoDirection::None) {
    return Win32ErrorFromErrno(errno, direction);
}

// "/a/b/reg" gives "/a/b", "/reg" gives "/" and a bare name gives the current directory.
std::string ParentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Why the opened file cannot be trusted, or nothing.
std::string Refusal(const struct stat& info, FileOwner owner) {
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (static_cast<size_t>(info.st_size) > kMaxFileBytes) return "file too large";
    // The machine's file may belong to root or to the effective user, the user's file to the
    // effective user alone: for user 1000, a file of root passes as Machine but not otherwise.
    const bool trustedOwner =
        info.st_uid == geteuid() || (owner == FileOwner::Machine && info.st_uid == 0);
    if (!trustedOwner) {
        return owner == FileOwner::Machine ? "the file does not belong to root"
                                           : "the file belongs to another user";
    }
    // Reading by others does not matter: mode 0644 passes, 0664 is refused for its group write
    // bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write the file";
    return std::string();
}

// A missing file is a success with exists false. ERROR_BADDB always comes with a reason in
// refusal; other errors leave it empty.
DWORD ReadWholeFile(const std::string& path, FileOwner owner, std::string& text, bool& exists,
                    std::string& refusal) {
    text.clear();
    exists = false;
    // Non-blocking, so that a FIFO planted at the path is refused below instead of hanging us.
    CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        if (errno == ENOENT) return ERROR_SUCCESS;
        return ErrorFromErrno(IoDirection::Read);
    }
    exists = true;
    struct stat info {};
    // Asks the open descriptor and not the path, so the file examined is the one read below even
    // if the path is replaced meanwhile.
    if (fstat(file.Get(), &info) != 0) return ErrorFromErrno(IoDirection::Read);
    refusal = Refusal(info, owner);
    if (!refusal.empty()) return ERROR_BADDB;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrorFromErrno(IoDirection::Read);
        }
        if (n == 0) break;
        // Counted again while reading, because the file may have grown since its size was checked.
        if (text.size() + static_cast<size_t>(n) > kMaxFileBytes) {
            refusal = "file too large";
            return ERROR_BADDB;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return ERROR_SUCCESS;
}

}  // namespace

void ReportRegistryProblem(const std::string& path, const std::string& problem) {
    OutputDebugStringA(("tarn registry: " + path + ": " + problem + "\n").c_str());
}

DWORD LoadRegistryFile(const std::string& path, FileOwner owner, CKey& root) {
    // Old contents go first, so a missing file leaves an empty tree. After an error root should
    // not be used.
    root = CKey{};
    std::string text;
    bool exists = false;
    std::string refusal;
    const DWORD readError = ReadWholeFile(path, owner, text, exists, refusal);
    // Only a refused file is reported here; other read errors just go back to the caller.
    if (readError == ERROR_BADDB) {
        ReportRegistryProblem(path, refusal + " (the file is left unchanged)");
    }
    // A missing file is an empty registry; a file that is there, even an empty one, must be one.
    if (readError != ERROR_SUCCESS || !exists) return readError;
    ParseError error;
    if (!ParseRegistryText(text, root, error)) {
        std::string problem;
        if (error.line != 0) problem = "line " + std::to_string(error.line) + ": ";
        ReportRegistryProblem(path, problem + error.reason + " (the file is left unchanged)");
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

// Creates each missing directory from the top down. Those already there are accepted and keep
// their mode.
DWORD EnsureRegistryDirectory(const std::string& path, FileOwner owner) {
    const std::string directory = ParentDirectory(path);
    const mode_t mode = owner == FileOwner::Machine ? 0755 : 0700;
    // For "/a/b" the loop stops at 2 and 4 and makes "/a", then "/a/b". Starting at 1 skips the
    // leading slash, and the end of the string counts as a separator.
    for (size_t pos = 1; pos <= directory.size(); ++pos) {
        if (pos != directory.size() && directory[pos] != '/') continue;
        const std::string prefix = directory.substr(0, pos);
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return ErrorFromErrno();
    }
    return ERROR_SUCCESS;
}

DWORD SaveRegistryFile(const std::string& path, FileOwner owner, const CKey& root) {
    std::string text;
    // Done before the file is touched, so a tree that cannot be written as text leaves the old
    // file in place.
    if (!SerializeRegistryText(root, text)) return ERROR_INVALID_DATA;
    // Every user reads the machine's registry; only its owner writes it.
    const DWORD error = ReplaceWithNewCopy(path, owner == FileOwner::Machine ? 0644 : 0600, text);
    if (error != ERROR_SUCCESS) return error;
    CFileDescriptor directory(
        open(ParentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncs the directory so that the rename itself survives a crash. The result is not checked,
    // as the new file is already in place.
    if (directory.Get() >= 0) fsync(directory.Get());
    return ERROR_SUCCESS;
}

}  // namespace tarn::win32::registry
