/*
 * Runs timer queues against a live timer thread and checks repeating, one-shot and far-off timers,
 * and deletion of a timer or queue while a callback runs. The test thread and the callbacks meet
 * through events and atomics in structs on the test's stack, whose address is the callback
 * parameter. Such a struct must outlive the last callback that uses it, so tests end with a delete
 * that waits. That a callback does not run again is checked after a later timer on the same queue
 * has fired.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/event.h"
#include "platform/win32/last_error.h"
#include "platform/win32/time.h"
#include "platform/win32/timer_queue.h"

namespace {

// Generous: only a broken timer thread takes this long.
constexpr DWORD kPatience = 10000;

// Owns a manual-reset event that starts unset. Once set it stays set, so a wait that begins after
// the signal still succeeds and repeated checks agree.
class Event {
public:
    Event() : m_Handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(m_Handle); }
    HANDLE Get() const { return m_Handle; }
    void Set() const { SetEvent(m_Handle); }
    // False on a timeout; with 0 ms it only polls, which is how IsSet works.
    bool Wait(DWORD ms = kPatience) const {
        return WaitForSingleObject(m_Handle, ms) == WAIT_OBJECT_0;
    }
    bool IsSet() const { return Wait(0); }

private:
    HANDLE m_Handle;
};

// A callback that reports it has started and then waits at a gate.
struct GatedCallback {
    Event entered;
    Event gate;
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};

    static void Run(PVOID parameter, BOOLEAN) {
        auto* self = static_cast<GatedCallback*>(parameter);
        ++self->calls;
        self->entered.Set();
        // This wait also ends after kPatience, so a gate that stays shut cannot hold the timer
        // thread for good.
        self->gate.Wait();
        // Set last, so true means the callback got past the gate wait.
        self->finished = true;
    }
};

// Counts its calls and signals once, on the call that reaches target; later calls only count. With
// the default of 3, the third call sets the event.
struct CountingCallback {
    std::atomic<int> calls{0};
    Event reached;
    int target = 3;
    static void Run(PVOID parameter, BOOLEAN fired) {
        auto* self = static_cast<CountingCallback*>(parameter);
        EXPECT_TRUE(fired);
        if (++self->calls == self->target) self->reached.Set();
    }
};

// Fires once after everything queued before it, on the same timer thread.
void WaitForTimerThreadToPass(HANDLE queue, DWORD dueMs) {
    // A failed ASSERT in here leaves only this helper; the calling test carries on.
    Event fired;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(
        &timer, queue, [](PVOID event, BOOLEAN) { SetEvent(event); }, fired.Get(), dueMs, 0,
        WT_EXECUTEONLYONCE));
    ASSERT_TRUE(fired.Wait());
    // The wait can end while SetEvent is still returning in the callback, so the delete waits for
    // it before fired closes its handle.
    DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE);
}

TEST(TimerQueueTest, PeriodicTimerRepeatsUntilDeleted) {
    HANDLE queue = CreateTimerQueue();
    ASSERT_NE(queue, nullptr);
    CountingCallback counting;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, &CountingCallback::Run, &counting, 1, 1, 0));
    ASSERT_TRUE(counting.reached.Wait());
    ASSERT_TRUE(DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE));
    // The delete has waited for a running callback, so this count should be final. The 30 ms that
    // follow leave room for many 1 ms periods, and a timer still alive would raise it.
    const int callsAtDelete = counting.calls;
    WaitForTimerThreadToPass(queue, 30);
    EXPECT_EQ(counting.calls, callsAtDelete);
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, nullptr)) << "already deleted";
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

TEST(TimerQueueTest, DeleteWithInvalidHandleValueWaitsForTheRunningCallback) {
    HANDLE queue = CreateTimerQueue();
    GatedCallback gated;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, &GatedCallback::Run, &gated, 0, 0, 0));
    ASSERT_TRUE(gated.entered.Wait());
    // This thread is about to block in the delete, so another one has to open the gate. The 20 ms
    // give the delete time to start waiting first.
    std::thread opener([&] {
        Sleep(20);
        gated.gate.Set();
    });
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(gated.finished) << "returned before the callback did";
    opener.join();
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

TEST(TimerQueueTest, DeleteWithoutEventReportsAPendingCallback) {
    HANDLE queue = CreateTimerQueue();
    GatedCallback gated;
    HANDLE timer = nullptr;
    // The period of 1 ms matters: without one, a single call would prove nothing about the delete
    // stopping repeats.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, &GatedCallback::Run, &gated, 0, 1, 0));
    ASSERT_TRUE(gated.entered.Wait());
    // Cleared so that ERROR_IO_PENDING below can only have been set after this point.
    SetLastError(0);
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    gated.gate.Set();
    WaitForTimerThreadToPass(queue, 20);
    EXPECT_TRUE(gated.finished);
    EXPECT_EQ(gated.calls, 1) << "a deleted periodic timer does not run again";
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

TEST(TimerQueueTest, CompletionEventIsSetOnceTheCallbackReturns) {
    HANDLE queue = CreateTimerQueue();
    GatedCallback gated;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, &GatedCallback::Run, &gated, 0, 0, 0));
    ASSERT_TRUE(gated.entered.Wait());
    Event done;
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, done.Get()));
    // The gate is still shut, so the callback cannot have returned yet.
    EXPECT_FALSE(done.IsSet());
    gated.gate.Set();
    EXPECT_TRUE(done.Wait());
    EXPECT_TRUE(gated.finished);

    // With no callback running the event is set at once.
    CountingCallback idle;
    // Due in 60 seconds, so the timer is still waiting when it is deleted.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, &CountingCallback::Run, &idle, 60000, 0, 0));
    Event immediate;
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, immediate.Get()));
    EXPECT_TRUE(immediate.IsSet());
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

// Deletes its own timer from inside the callback and keeps the answer for the test thread. The
// plain fields result and error are written before returned is set and read only after waiting for
// it.
struct SelfDeleting {
    HANDLE queue = nullptr;
    HANDLE timer = nullptr;
    HANDLE completion = nullptr;
    // Holds the callback back until the test thread has the timer handle stored; with a due time
    // of 0 it may start before CreateTimerQueueTimer returns.
    std::atomic<bool> ready{false};
    std::atomic<int> calls{0};
    BOOL result = TRUE;
    DWORD error = 0;
    Event returned;

    static void Run(PVOID parameter, BOOLEAN) {
        auto* self = static_cast<SelfDeleting*>(parameter);
        while (!self->ready) Sleep(0);
        // A repeat call only counts, so it cannot overwrite the first call's result.
        if (++self->calls > 1) return;
        self->result = DeleteTimerQueueTimer(self->queue, self->timer, self->completion);
        self->error = GetLastError();
        self->returned.Set();
    }
};

// The parameter picks the completion argument: true for INVALID_HANDLE_VALUE, false for null.
class SelfDeleteTest : public ::testing::TestWithParam<bool> {};

TEST_P(SelfDeleteTest, DeletingFromTheOwnCallbackDoesNotDeadlock) {
    SelfDeleting self;
    self.queue = CreateTimerQueue();
    self.completion = GetParam() ? INVALID_HANDLE_VALUE : nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&self.timer, self.queue, &SelfDeleting::Run, &self, 0, 1, 0));
    self.ready = true;
    ASSERT_TRUE(self.returned.Wait());
    // Waiting for the callback from within itself could never end, so INVALID_HANDLE_VALUE must
    // give the same pending answer as null.
    EXPECT_FALSE(self.result);
    EXPECT_EQ(self.error, ERROR_IO_PENDING);
    WaitForTimerThreadToPass(self.queue, 20);
    EXPECT_EQ(self.calls, 1);
    EXPECT_TRUE(DeleteTimerQueueEx(self.queue, INVALID_HANDLE_VALUE));
}

INSTANTIATE_TEST_SUITE_P(NullAndInvalidHandleValue, SelfDeleteTest, ::testing::Bool());

TEST(TimerQueueTest, DeletingTheQueueWaitsForItsRunningCallbackAndRemovesItsTimers) {
    HANDLE queue = CreateTimerQueue();
    GatedCallback gated;
    CountingCallback idle;
    HANDLE running = nullptr;
    HANDLE waiting = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&running, queue, &GatedCallback::Run, &gated, 0, 0, 0));
    ASSERT_TRUE(CreateTimerQueueTimer(&waiting, queue, &CountingCallback::Run, &idle, 60000, 0, 0));
    ASSERT_TRUE(gated.entered.Wait());
    std::thread opener([&] {
        Sleep(20);
        gated.gate.Set();
    });
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(gated.finished);
    opener.join();
    // Deleting the queue took its timers with it, so the old handles must now be refused.
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, waiting, nullptr));
    EXPECT_FALSE(DeleteTimerQueueEx(queue, nullptr));
    EXPECT_EQ(idle.calls, 0);
}

TEST(TimerQueueTest, DefaultQueueAndOneShotTimers) {
    CountingCallback once;
    once.target = 1;
    HANDLE timer = nullptr;
    // WT_EXECUTEONLYONCE has to win over the period of 5 ms; the 30 ms wait below spans about six
    // such periods.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, &CountingCallback::Run, &once, 0, 5,
                                      WT_EXECUTEONLYONCE));
    ASSERT_TRUE(once.reached.Wait());
    WaitForTimerThreadToPass(nullptr, 30);
    EXPECT_EQ(once.calls, 1);
    // A one-shot timer that has fired still has to be deleted through its handle.
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, nullptr, nullptr, nullptr, 0, 0, 0));
}

}  // namespace
