#include "platform/win32/critical_section.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->owner.store(std::thread::id{}, std::memory_order_relaxed);
    section->recursion = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    section->mutex.lock();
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
