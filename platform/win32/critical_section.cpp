#include "platform/win32/critical_section.h"

#include <sched.h>

namespace {

// About eleven microseconds here (a pause is some 28 ns): long enough to outlast the
// multiplexer's hold on its streaming lock for one sample, so that the other source rarely
// sleeps and the holder rarely has to wake it (ten-copy tarnmux pair, two sets of 25
// alternating runs: 100 gave 223 and 289 ms, 400 gave 192 and 231 ms, 1000 gave 207 and 230).
constexpr DWORD kSpinCount = 400;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The processors this process may run on, as its affinity allows: on one, spinning only delays
// the holder.
DWORD SpinCount() {
    static const DWORD spinCount = [] {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) return DWORD{0};
        return CPU_COUNT(&cpus) > 1 ? kSpinCount : DWORD{0};
    }();
    return spinCount;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->owner.store(std::thread::id{}, std::memory_order_relaxed);
    section->recursion = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    // Watches the owner, a plain read, rather than retrying the lock word while it is held.
    bool bLocked = section->mutex.try_lock();
    const DWORD spinCount = bLocked ? 0 : SpinCount();
    for (DWORD i = 0; !bLocked && i < spinCount; ++i) {
        CpuRelax();
        if (section->owner.load(std::memory_order_relaxed) == std::thread::id{}) {
            bLocked = section->mutex.try_lock();
        }
    }
    if (!bLocked) section->mutex.lock();
    if (section->recursion++ == 0) {
        section->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    if (!section->mutex.try_lock()) return FALSE;
    if (section->recursion++ == 0) {
        section->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (--section->recursion == 0) {
        section->owner.store(std::thread::id{}, std::memory_order_relaxed);
    }
    section->mutex.unlock();
}

bool CriticalSectionOwnedByCaller(const CRITICAL_SECTION* section) {
    return section->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
