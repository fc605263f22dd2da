#include "platform/win32/registry_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry_file.h"

namespace tarn::win32::registry {

namespace {

void SleepMilliseconds(unsigned milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// Tries for the lock until the wait is used up; polling, because flock itself has no time-out.
DWORD WaitForLock(int fd, const std::string& lockPath) {
    unsigned waited = 0;
    unsigned pause = 1;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Win32ErrorFromErrno(errno);
        if (waited >= kLockWaitMilliseconds) {
            ReportRegistryProblem(lockPath, "another process has held the lock for " +
                                                std::to_string(kLockWaitMilliseconds / 1000) +
                                                " seconds; nothing was changed");
            return ERROR_TIMEOUT;
        }
        SleepMilliseconds(pause);
        waited += pause;
        pause = pause < 32 ? pause * 2 : pause;
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD CRegistryLock::Acquire(const std::string& registryPath) {
    const std::string lockPath = registryPath + ".lock";
    // A link planted at the lock's name would make us create or lock a file elsewhere, and a
    // FIFO would block the open.
    m_File.Reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                      0600));
    if (m_File.Get() < 0) return Win32ErrorFromErrno(errno);
    struct stat info {};
    if (fstat(m_File.Get(), &info) != 0) return Win32ErrorFromErrno(errno);
    // Another user's lock file could be held by that user for ever.
    const char* refusal = !S_ISREG(info.st_mode)       ? "the lock is not a regular file"
                          : info.st_uid != geteuid()   ? "the lock file belongs to another user"
                                                       : nullptr;
    if (refusal != nullptr) {
        m_File.Reset();
        ReportRegistryProblem(lockPath, std::string(refusal) + "; nothing was changed");
        return ERROR_ACCESS_DENIED;
    }
    const DWORD error = WaitForLock(m_File.Get(), lockPath);
    if (error != ERROR_SUCCESS) m_File.Reset();
    return error;
}

}  // namespace tarn::win32::registry
