#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/win32/process.h"
#include "platform/win32/time.h"

TEST(Time, PerformanceCounterIsMonotonicNanoseconds) {
    LARGE_INTEGER frequency{}, before{}, after{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1'000'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    Sleep(15);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_GE(after.QuadPart - before.QuadPart, 15'000'000);
}

TEST(Time, LocalTimeFieldsAreInRange) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMinute, 59);
    EXPECT_LE(now.wSecond, 60);
    EXPECT_LE(now.wMilliseconds, 999);
}

TEST(Process, HandleCountFollowsOpenDescriptors) {
    DWORD before = 0, after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    close(fd);
    EXPECT_EQ(after, before + 1);
    EXPECT_FALSE(GetProcessHandleCount(nullptr, &after));
}

TEST(Process, ThreadIdsDifferBetweenThreads) {
    const DWORD mine = GetCurrentThreadId();
    DWORD other = mine;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}
