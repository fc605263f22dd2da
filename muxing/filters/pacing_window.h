// Delivers the samples of one run's sources from one thread, keeping them within one second of
// media time of each other. Media time is cut into rounds of half a second; in each round the
// seats take a turn in seat order, and the seat whose turn it is delivers every sample it has
// that starts before the round's end. The sources' own reading goes on beside it (each file is
// read ahead on a thread of its own), but they never meet on the multiplexer's streaming lock,
// no thread is woken to hand a turn on, and the order of deliveries follows from the streams
// alone, the same on every run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

// A seat's source, called on the window's thread, one call at a time, only in its turn.
class IPacedSource {
public:
    // Makes the next sample ready: S_OK with its start (*pbTimed false for a sample without a
    // time, which goes in the seat's turn whatever the round); S_FALSE when streaming ends (the
    // end of the stream delivered, a stop, a refusal downstream); a failure of the stream.
    virtual HRESULT PrepareSample(bool* pbTimed, REFERENCE_TIME* prtStart) = 0;
    // Delivers the sample made ready: S_OK to go on, S_FALSE when streaming ends.
    virtual HRESULT DeliverPrepared() = 0;
    // Streaming ended with hr, the result that ended it (S_FALSE or a failure).
    virtual void StreamingEnded(HRESULT hr) = 0;

protected:
    ~IPacedSource() = default;
};

class CPacingWindow {
public:
    static constexpr REFERENCE_TIME kWindow = 10'000'000;
    // Two rounds make the window: a seat that has just finished a round is at most a round
    // ahead of one that has not begun it.
    static constexpr REFERENCE_TIME kRound = kWindow / 2;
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

    // The seat takes part in the next run, which starts from media time 0, and is no longer
    // cancelled.
    void Arm(int seat);
    // The source ended or was disconnected: it no longer holds anyone back, and a turn it had
    // goes on.
    void Disarm(int seat);
    // The source is stopping: disarmed, and its source is called no more (a call under way
    // still finishes; Leave waits for it).
    void Cancel(int seat);
    // Every seat cancelled.
    void CancelAll();

    // The seat's source streams from now on, on the window's thread, which starts with the
    // first seat that streams. E_OUTOFMEMORY when no thread can be had.
    HRESULT Start(int seat, IPacedSource* pSource);
    // Returns once the window's thread is out of the seat's source and will not call it again;
    // the last seat to leave joins the thread.
    void Leave(int seat);

private:
    struct Seat {
        bool bTaken = false;
        bool bArmed = false;
        bool bCancelled = false;
        // Delivered something since it was armed: the run is under way.
        bool bStarted = false;
        // A sample is ready and waits for its round: one starting at rtWanted unless bAnyRound.
        bool bPending = false;
        bool bAnyRound = false;
        REFERENCE_TIME rtWanted = 0;
        IPacedSource* pSource = nullptr;
    };

    CPacingWindow() = default;
    ~CPacingWindow();
    bool ValidSeat(int seat) const { return seat >= 0 && seat < kMaxSeats; }
    void Run(unsigned uGeneration);
    // Sends the thread of the present generation away and joins it; with the lock held.
    void StopThread(std::unique_lock<std::mutex>& lock);
    // One step of the seat whose turn it is: a sample made ready, then delivered if it belongs
    // to the round, or the turn passed on. Called and returns with the lock held.
    void Step(std::unique_lock<std::mutex>& lock, int seat);
    // Whether the seat, when its turn comes, delivers in the present round: a seat with no
    // sample ready may have anything, so it is given its turn.
    bool WantsThisRound(const Seat& s) const;
    // Moves the turn past the seat that has it, to the next armed seat in seat order that
    // wants the round, beginning a new round as it passes the last seat.
    void PassTurn();
    // The first round of a new run, its turn with the first armed seat.
    void Restart();
    void Reset(int seat);

    std::atomic<ULONG> m_cRef{1};
    std::mutex m_Mutex;
    // The window's thread waits here for a seat to stream; Leave waits here for the thread to
    // be out of a seat.
    std::condition_variable m_Changed;
    Seat m_Seats[kMaxSeats];
    // The seat whose turn it is, -1 when none is armed; the round ends before m_rtRoundEnd.
    int m_iTurn = -1;
    REFERENCE_TIME m_rtRoundEnd = kRound;
    // The seat whose source the thread is calling, -1 when none.
    int m_iBusy = -1;
    int m_cStreaming = 0;
    // A thread whose generation is past goes: the last seat to leave does not wait for a thread
    // that a new first seat has found still running.
    unsigned m_uGeneration = 0;
    std::thread m_Thread;
};

}  // namespace tarn::tarnmux
