#include "platform/win32/process.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/win32/last_error.h"

namespace {

// The id costs a system call; it is asked for on every storage lock, so each thread keeps it.
thread_local DWORD t_dwThreadId = 0;

// A forked child's only thread is new to the kernel: it must not report its parent's id.
void ForgetThreadIdInChild() { t_dwThreadId = 0; }

[[maybe_unused]] const int g_nAtForkRegistered =
    pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild);

}  // namespace

DWORD GetCurrentThreadId() {
    if (t_dwThreadId == 0) t_dwThreadId = static_cast<DWORD>(syscall(SYS_gettid));
    return t_dwThreadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL GetProcessHandleCount(HANDLE process, DWORD* count) {
    if (process != GetCurrentProcess() || count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        tarn::win32::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    DWORD n = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++n;
    }
    closedir(dir);
    // The directory stream itself held one descriptor while counting.
    *count = n > 0 ? n - 1 : 0;
    return TRUE;
}

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
