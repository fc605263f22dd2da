/*
 * Builds temporary paths from the environment and the C library. GetTempPathA picks the directory
 * and reports lengths; GetTempFileNameA joins a directory, a prefix and either random characters
 * or a given number. It formats into a local array first, so the caller's buffer is written only
 * once the name has fit and any file has been created.
 */
#include "platform/win32/temp_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/last_error.h"

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || *directory == '\0') directory = "/tmp";
    const size_t length = std::strlen(directory);
    // The fallback above guarantees at least one character, so length - 1 is a valid index.
    const bool addSlash = directory[length - 1] != '/';
    const size_t total = length + (addSlash ? 1 : 0);
    // With "/tmp" total is 5: a buffer of 6 is filled and 5 is returned, while a buffer of 5 is
    // left alone and 6 is returned.
    if (buffer == nullptr || total + 1 > bufferLength) return static_cast<DWORD>(total + 1);
    std::memcpy(buffer, directory, length);
    if (addSlash) buffer[length] = '/';
    buffer[total] = '\0';
    return static_cast<DWORD>(total);
}

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (pathName == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t pathLength = std::strlen(pathName);
    const char* separator = (pathLength == 0 || pathName[pathLength - 1] == '/') ? "" : "/";
    // strnlen stops at three characters, so a longer prefix is cut rather than refused.
    const int prefixLength = prefix == nullptr ? 0 : static_cast<int>(strnlen(prefix, 3));
    char name[MAX_PATH];
    const int written =
        unique == 0 ? std::snprintf(name, sizeof name, "%s%s%.*sXXXXXX.tmp", pathName, separator,
                                    prefixLength, prefix == nullptr ? "" : prefix)
                    : std::snprintf(name, sizeof name, "%s%s%.*s%04X.tmp", pathName, separator,
                                    prefixLength, prefix == nullptr ? "" : prefix, unique & 0xFFFF);
    if (written < 0 || static_cast<size_t>(written) >= sizeof name) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (unique != 0) {
        std::memcpy(tempFileName, name, static_cast<size_t>(written) + 1);
        return unique;
    }

    // The 4 is the length of ".tmp", which mkstemps leaves in place while it replaces the six X
    // characters before it.
    const int fd = ::mkstemps(name, 4);
    if (fd < 0) {
        // The only name that can be missing is the directory's.
        if (errno == ENOENT) {
            SetLastError(ERROR_PATH_NOT_FOUND);
        } else {
            tarn::win32::SetLastErrorFromErrno(errno);
        }
        return 0;
    }
    ::close(fd);
    std::memcpy(tempFileName, name, static_cast<size_t>(written) + 1);
    // The six characters mkstemps chose, folded into a nonzero number.
    UINT number = 0;
    for (const char* p = name + written - 10; p < name + written - 4; ++p) {
        number = number * 31 + static_cast<unsigned char>(*p);
    }
    return number == 0 ? 1 : number;
}
