// The advisory lock that writers of a registry file hold: an exclusive flock on
// "<registry>.lock", waited for a bounded time.
#pragma once

#include <string>

#include "platform/win32/file_descriptor.h"
#include "platform/win32/types.h"

namespace tarn::win32::registry {

// How long a writer waits for another process's transaction before giving up.
constexpr unsigned kLockWaitMilliseconds = 5000;

class CRegistryLock {
public:
    // Takes the lock of the registry file at registryPath. ERROR_ACCESS_DENIED (with a line on
    // standard error) when the lock file is not a regular file of the caller's own, ERROR_TIMEOUT
    // when another process held it for kLockWaitMilliseconds.
    DWORD Acquire(const std::string& registryPath);
    // The lock goes with its descriptor.
    void Release() { m_File.Reset(); }

private:
    CFileDescriptor m_File;
};

}  // namespace tarn::win32::registry
