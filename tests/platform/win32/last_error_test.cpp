/*
 * Checks how errno values become Win32 codes and that each thread has its own last error. The
 * mapping also depends on the direction of the transfer: EIO gives 30 for a read, 29 for a write
 * and ERROR_IO_DEVICE for neither.
 */
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using tarn::win32::IoDirection;
using tarn::win32::Win32ErrorFromErrno;

TEST(LastError, ErrnoMapsToWin32Codes) {
    struct Case {
        int err;
        IoDirection direction;
        DWORD expected;
    };
    const Case cases[] = {
        {ENOENT, IoDirection::None, 2},   {EACCES, IoDirection::None, 5},
        {EPERM, IoDirection::None, 5},    {ENOSPC, IoDirection::Write, 112},
        {EFBIG, IoDirection::Write, 223}, {EEXIST, IoDirection::None, 183},
        {EIO, IoDirection::Read, 30},     {EIO, IoDirection::Write, 29},
        {EIO, IoDirection::None, ERROR_IO_DEVICE},
        {0, IoDirection::None, ERROR_SUCCESS},
        {EHWPOISON, IoDirection::None, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Win32ErrorFromErrno(c.err, c.direction), c.expected) << "errno " << c.err;
    }
}

TEST(LastError, IsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // A value no step here sets, so the later check fails if the thread did not store its own.
    DWORD seenByOther = 12345;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Returns the mapped code and also stores it, which the next check confirms.
    EXPECT_EQ(tarn::win32::SetLastErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}
