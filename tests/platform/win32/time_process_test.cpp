/*
 * Tests the Win32 clock and process calls against what Linux itself reports. The clock cases check
 * units and field ranges, while the process cases compare handle counts and ids with real
 * descriptors, threads and a forked child. The cases share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
    // At a billion ticks a second, a 15 ms sleep must show at least 15 * 1,000,000 ticks. There is
    // no upper bound, since a busy machine may sleep longer.
    EXPECT_GE(after.QuadPart - before.QuadPart, 15'000'000);
}

TEST(Time, LocalTimeFieldsAreInRange) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMinute, 59);
    // 60 leaves room for a leap second.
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
    // Starts equal to mine, so the test also fails if the thread stores nothing.
    DWORD other = mine;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(Process, ThreadIdStaysTheKernelsIdAcrossFork) {
    const DWORD parent = GetCurrentThreadId();
    // Asking before the fork means that an id remembered from an earlier call would show up in the
    // child as a wrong answer.
    ASSERT_EQ(parent, GetCurrentThreadId());
    EXPECT_EQ(parent, static_cast<DWORD>(syscall(SYS_gettid)));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's only thread has the child's pid as its id, not the parent's thread's.
        _exit(GetCurrentThreadId() == static_cast<DWORD>(getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
