/*
 * Replaces the C allocation functions and the operator new and delete families for the whole
 * process. Each replaced allocation asks FailThisCall, which counts the calls of an armed thread
 * and picks the one to fail; the others go on to the real heap. Arm, Disarm and Pause only switch
 * the thread-local state that FailThisCall reads, so threads do not affect each other. free itself
 * is not replaced, because every block comes from the heap it belongs to.
 */
#include "tests/faults/allocation/failing_heap.h"

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <new>

// The allocator behind the replacements: AddressSanitizer's when it is there, so that leaks and
// misuse are still found, else the C library's.
#if defined(__SANITIZE_ADDRESS__)
extern "C" void* __interceptor_malloc(size_t);
extern "C" void* __interceptor_calloc(size_t, size_t);
extern "C" void* __interceptor_realloc(void*, size_t);
// REAL_HEAP(malloc) becomes __interceptor_malloc here and __libc_malloc below. Calling plain
// malloc would enter the replacement again and recurse without end.
#define REAL_HEAP(name) __interceptor_##name
#else
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
#define REAL_HEAP(name) __libc_##name
#endif

// The replacements run before AddressSanitizer has mapped its shadow memory (its own start
// allocates), so they must not be instrumented.
#define NOT_INSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

namespace failing_heap {
namespace {

// Constant initial values, so a heap call made before main finds its thread unarmed.
thread_local bool t_bArmed = false;
thread_local long t_nCalls = 0;
thread_local long t_nFailAt = 0;
// Survives Disarm and is cleared by the next Arm, so it can be read after counting has stopped.
thread_local bool t_bFailed = false;
// TARN_FAILING_HEAP_TRAP=N stops a debugger at the N-th call as it fails, to see its stack.
thread_local long t_nTrapAt = 0;

// Counts one call of an armed thread; true when this is the one to fail.
NOT_INSTRUMENTED bool FailThisCall() {
    if (!t_bArmed) return false;
    ++t_nCalls;
    // Tests for equality, so exactly one call fails: after Arm(3), calls 1 and 2 pass, 3 fails and
    // 4 passes. The count is at least 1 here, so 0 never matches.
    if (t_nCalls != t_nFailAt) return false;
    t_bFailed = true;
    if (t_nTrapAt == t_nFailAt) ::raise(SIGTRAP);
    return true;
}

// Goes to the real heap directly and not through the malloc replacement, which would count each
// operator new twice.
NOT_INSTRUMENTED void* AllocateOrNull(size_t cb) {
    if (FailThisCall()) {
        errno = ENOMEM;
        return nullptr;
    }
    // malloc(0) may return null, which operator new would take for a failure, so an empty request
    // asks for one byte.
    return REAL_HEAP(malloc)(cb == 0 ? 1 : cb);
}

NOT_INSTRUMENTED void* AllocateAlignedOrNull(size_t cb, std::align_val_t alignment) {
    if (FailThisCall()) return nullptr;
    void* p = nullptr;
    // posix_memalign refuses alignments below the size of a pointer, so on a 64-bit system 2 is
    // raised to 8.
    const size_t align = std::max(static_cast<size_t>(alignment), sizeof(void*));
    return ::posix_memalign(&p, align, cb == 0 ? 1 : cb) == 0 ? p : nullptr;
}

}  // namespace

// Sets t_bArmed last, so nothing is counted while the state is being reset. Without the variable
// t_nTrapAt is 0, which no failing call can equal.
void Arm(long nFailAt) {
    t_nCalls = 0;
    t_nFailAt = nFailAt;
    t_bFailed = false;
    const char* pszTrap = std::getenv("TARN_FAILING_HEAP_TRAP");
    t_nTrapAt = pszTrap != nullptr ? std::atol(pszTrap) : 0;
    t_bArmed = true;
}

long Disarm() {
    t_bArmed = false;
    return t_nCalls;
}

bool Failed() { return t_bFailed; }

// Saves the old state before clearing it. A nested Pause saves false and restores false, so
// counting resumes only when the outermost one ends.
Pause::Pause() : m_bWasArmed(t_bArmed) { t_bArmed = false; }

Pause::~Pause() { t_bArmed = m_bWasArmed; }

}  // namespace failing_heap

extern "C" NOT_INSTRUMENTED void* malloc(size_t cb) {
    if (failing_heap::FailThisCall()) {
        errno = ENOMEM;
        return nullptr;
    }
    return REAL_HEAP(malloc)(cb);
}

extern "C" NOT_INSTRUMENTED void* calloc(size_t n, size_t cb) {
    if (failing_heap::FailThisCall()) {
        errno = ENOMEM;
        return nullptr;
    }
    return REAL_HEAP(calloc)(n, cb);
}

extern "C" NOT_INSTRUMENTED void* realloc(void* p, size_t cb) {
    // Fails before the real realloc is called, so the old block stays valid and still belongs to
    // the caller, as the C standard requires.
    if (failing_heap::FailThisCall()) {
        errno = ENOMEM;
        return nullptr;
    }
    return REAL_HEAP(realloc)(p, cb);
}

// operator new: the counted heap above; delete gives the block back to the same heap.
void* operator new(size_t cb) {
    void* p = failing_heap::AllocateOrNull(cb);
    // Throwing may allocate the exception through malloc. That call is counted but not failed,
    // because the chosen number has already passed.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](size_t cb) { return operator new(cb); }
void* operator new(size_t cb, const std::nothrow_t&) noexcept {
    return failing_heap::AllocateOrNull(cb);
}
void* operator new[](size_t cb, const std::nothrow_t&) noexcept {
    return failing_heap::AllocateOrNull(cb);
}
void* operator new(size_t cb, std::align_val_t alignment) {
    void* p = failing_heap::AllocateAlignedOrNull(cb, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t cb, std::align_val_t alignment) { return operator new(cb, alignment); }
void* operator new(size_t cb, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return failing_heap::AllocateAlignedOrNull(cb, alignment);
}
void* operator new[](size_t cb, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return failing_heap::AllocateAlignedOrNull(cb, alignment);
}
// Ordinary and aligned blocks can both go to free, so the delete forms ignore size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
