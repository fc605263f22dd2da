// Keeps the sources of one run within one second of media time of each other: the slowest
// source that still delivers sets the pace, so queued data stays small downstream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

class CPacingWindow {
public:
    static constexpr REFERENCE_TIME kWindow = 10'000'000;
    // The multiplexer takes at most 16 inputs.
    static constexpr int kMaxSeats = 16;

    // A new window with one reference for the caller.
    static HRESULT Create(CPacingWindow** ppWindow);
    ULONG AddRef();
    ULONG Release();

    // A seat for one source; it holds nobody back until it is armed. E_OUTOFMEMORY when every
    // seat is taken.
    HRESULT Join(int* pSeat);
    void Quit(int seat);

    // The seat takes part in the next run: it holds the others back from media time 0 and its
    // waits are no longer cancelled.
    void Arm(int seat);
    // The source ended, failed or was disconnected: it no longer holds anyone back.
    void Disarm(int seat);
    // The source is stopping: disarmed, and its wait returns at once.
    void Cancel(int seat);
    // Every seat cancelled, every waiter woken.
    void CancelAll();

    // Blocks until a sample starting at rtStart is within the window of the slowest armed
    // seat (a seat that is itself the slowest never waits). A seat that has to wait goes on
    // only once the sample lies half a window inside, so that it then delivers a run of
    // samples instead of being woken for each one. S_OK to deliver, S_FALSE when the seat was
    // cancelled.
    HRESULT WaitToDeliver(int seat, REFERENCE_TIME rtStart);
    // The seat's sample starting at rtStart has been delivered: its position moves up to it.
    void Delivered(int seat, REFERENCE_TIME rtStart);

private:
    struct Seat {
        bool bTaken = false;
        bool bArmed = false;
        bool bCancelled = false;
        // The latest start this seat delivered; media times of a run begin at 0.
        REFERENCE_TIME rtPosition = 0;
        bool bWaiting = false;
        // While waiting: the start the seat waits to deliver, half a window later.
        REFERENCE_TIME rtWanted = 0;
    };

    CPacingWindow() = default;
    ~CPacingWindow() = default;
    bool ValidSeat(int seat) const { return seat >= 0 && seat < kMaxSeats; }
    bool MayDeliver(int seat, REFERENCE_TIME rtStart) const;
    // True when a delivery may have let a waiting seat go.
    bool AnyWaiterMayGo() const;

    std::atomic<ULONG> m_cRef{1};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Seat m_seats[kMaxSeats];
};

}  // namespace tarn::tarnmux
