// A heap for the test binary that fails one chosen call: malloc, calloc, realloc and every
// operator new of the process are replaced, and while the heap is armed on a thread each of
// that thread's calls is counted, the N-th one answering null (operator new throwing
// std::bad_alloc, as it must). Other threads and an unarmed heap are never failed.
#pragma once

#include <cstddef>

namespace failing_heap {

// Starts counting on the calling thread; nFailAt 0 counts without failing.
void Arm(long nFailAt);
// Stops counting; the number of calls counted since Arm.
long Disarm();
// Whether the chosen call has come and failed since Arm.
bool Failed();

// Suspends counting on this thread for its lifetime (the test's own bookkeeping).
class Pause {
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    bool m_bWasArmed;
};

}  // namespace failing_heap
