/*
 * One thread calls every source, and m_Mutex guards the shared state. Arm puts a seat into the
 * turns, and Start gives it a source and, if none is running, the thread. Run takes the seat in
 * m_iTurn and calls Step, which drops the lock around source calls and marks the seat in m_iBusy
 * so that Leave can wait. PassTurn picks the next seat and moves the round's end. Cancel belongs
 * before Leave, because Leave neither disarms the seat nor passes its turn on.
 */
#include "muxing/filters/pacing_window.h"

#include <limits>
#include <new>
#include <system_error>

namespace tarn::tarnmux {

namespace {

// Doubles as the mark of a round without end, which WantsThisRound tests for.
constexpr REFERENCE_TIME kLatest = std::numeric_limits<REFERENCE_TIME>::max();

// Past the top of the time range the last round never ends.
REFERENCE_TIME OneRoundOn(REFERENCE_TIME rt) {
    // Tested by subtraction, because rt + kRound could overflow the signed type first.
    return rt > kLatest - CPacingWindow::kRound ? kLatest : rt + CPacingWindow::kRound;
}

}  // namespace

HRESULT CPacingWindow::Create(CPacingWindow** ppWindow) {
    if (ppWindow == nullptr) return E_POINTER;
    *ppWindow = new (std::nothrow) CPacingWindow;
    return *ppWindow != nullptr ? S_OK : E_OUTOFMEMORY;
}

CPacingWindow::~CPacingWindow() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    StopThread(lock);
}

ULONG CPacingWindow::AddRef() { return m_cRef.fetch_add(1) + 1; }

ULONG CPacingWindow::Release() {
    const ULONG cRef = m_cRef.fetch_sub(1) - 1;
    if (cRef == 0) delete this;
    return cRef;
}

HRESULT CPacingWindow::Join(int* pSeat) {
    if (pSeat == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (int i = 0; i < kMaxSeats; ++i) {
        if (!m_Seats[i].bTaken) {
            m_Seats[i] = Seat{};
            m_Seats[i].bTaken = true;
            *pSeat = i;
            return S_OK;
        }
    }
    return E_OUTOFMEMORY;
}

void CPacingWindow::Quit(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Seats[seat].pSource != nullptr) --m_cStreaming;
    m_Seats[seat] = Seat{};
    // Cleared above, the seat no longer counts as armed, so PassTurn cannot choose it again.
    if (m_iTurn == seat) PassTurn();
    m_Changed.notify_all();
}

void CPacingWindow::Reset(int seat) {
    IPacedSource* pSource = m_Seats[seat].pSource;
    m_Seats[seat] = Seat{};
    m_Seats[seat].bTaken = true;
    m_Seats[seat].pSource = pSource;
}

void CPacingWindow::Arm(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Seats[seat].bTaken) return;
    Reset(seat);
    m_Seats[seat].bArmed = true;
    // Joining a run under way, the seat waits for its place in the round; otherwise a new run
    // begins.
    for (const Seat& s : m_Seats) {
        if (s.bArmed && s.bStarted) return;
    }
    Restart();
}

void CPacingWindow::Disarm(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Seats[seat].bArmed = false;
    if (m_iTurn == seat) PassTurn();
    m_Changed.notify_all();
}

void CPacingWindow::Cancel(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Seats[seat].bArmed = false;
    m_Seats[seat].bCancelled = true;
    if (m_iTurn == seat) PassTurn();
    m_Changed.notify_all();
}

void CPacingWindow::CancelAll() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (Seat& s : m_Seats) {
        s.bArmed = false;
        s.bCancelled = true;
    }
    m_iTurn = -1;
    m_Changed.notify_all();
}

HRESULT CPacingWindow::Start(int seat, IPacedSource* pSource) {
    if (!ValidSeat(seat) || pSource == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Mutex);
    Seat& s = m_Seats[seat];
    if (!s.bTaken || s.pSource != nullptr) return E_UNEXPECTED;
    if (!m_Thread.joinable()) {
        try {
            // The new thread blocks on m_Mutex until this call returns, so it finds the source
            // already set. On failure the seat is unchanged.
            m_Thread = std::thread(&CPacingWindow::Run, this, m_uGeneration);
        } catch (const std::system_error&) {
            return E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    s.pSource = pSource;
    s.bPending = false;
    ++m_cStreaming;
    m_Changed.notify_all();
    return S_OK;
}

void CPacingWindow::Leave(int seat) {
    if (!ValidSeat(seat)) return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The lock stays held from here until pSource is cleared, so Run cannot enter the source in
    // between. Called from inside the source's own callback this would wait forever, since m_iBusy
    // is cleared only after the callback returns.
    m_Changed.wait(lock, [&] { return m_iBusy != seat; });
    Seat& s = m_Seats[seat];
    if (s.pSource == nullptr) return;
    s.pSource = nullptr;
    s.bPending = false;
    if (--m_cStreaming == 0) StopThread(lock);
}

void CPacingWindow::StopThread(std::unique_lock<std::mutex>& lock) {
    if (!m_Thread.joinable()) return;
    ++m_uGeneration;
    // Moved out under the lock, so that a Start arriving during the join can put a new thread in
    // m_Thread.
    std::thread thread = std::move(m_Thread);
    m_Changed.notify_all();
    // Run needs the mutex to wake and see the new generation; joining with it held would deadlock.
    lock.unlock();
    thread.join();
    lock.lock();
}

void CPacingWindow::Run(unsigned uGeneration) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (uGeneration == m_uGeneration) {
        const int seat = m_iTurn;
        // An armed seat keeps its turn even before its source has started, so the others wait for
        // it.
        if (seat < 0 || m_Seats[seat].pSource == nullptr) {
            m_Changed.wait(lock);
            continue;
        }
        Step(lock, seat);
    }
}

void CPacingWindow::Step(std::unique_lock<std::mutex>& lock, int seat) {
    Seat& s = m_Seats[seat];
    IPacedSource* const pSource = s.pSource;
    m_iBusy = seat;
    HRESULT hr = S_OK;
    if (!s.bPending) {
        bool bTimed = false;
        REFERENCE_TIME rtStart = 0;
        lock.unlock();
        hr = pSource->PrepareSample(&bTimed, &rtStart);
        lock.lock();
        if (hr == S_OK) {
            s.bPending = true;
            s.bAnyRound = !bTimed;
            s.rtWanted = rtStart;
        }
    }
    // A seat cancelled meanwhile has lost its turn and keeps its sample until it leaves.
    if (hr == S_OK && m_iTurn == seat) {
        // With the round's end at 5,000,000, a sample at 5,200,000 stays pending and goes out once
        // the end is 10,000,000. After a delivery the turn stays here, and the next Step prepares
        // another sample.
        if (WantsThisRound(s)) {
            s.bPending = false;
            s.bStarted = true;
            lock.unlock();
            hr = pSource->DeliverPrepared();
            lock.lock();
        } else {
            PassTurn();
        }
    }
    if (hr != S_OK) {
        lock.unlock();
        pSource->StreamingEnded(hr);
        lock.lock();
        // Ended, failed or stopping: it holds no other source back any more.
        s.bArmed = false;
        s.bPending = false;
        if (m_iTurn == seat) PassTurn();
    }
    m_iBusy = -1;
    m_Changed.notify_all();
}

bool CPacingWindow::WantsThisRound(const Seat& s) const {
    if (!s.bArmed) return false;
    if (!s.bPending || s.bAnyRound) return true;
    // The end is exclusive: a sample at 5,000,000 belongs to the second round. The first test
    // admits one at kLatest itself, which the comparison would always refuse.
    return m_rtRoundEnd == kLatest || s.rtWanted < m_rtRoundEnd;
}

void CPacingWindow::PassTurn() {
    int i = m_iTurn;
    bool bWrapped = false;
    for (;;) {
        // With only seats 0 and 1 armed and the turn at 1, the walk wraps, lifts the end from
        // 5,000,000 to 10,000,000 and tries seat 0. Reaching the top again means no seat wants the
        // new round either.
        if (++i == kMaxSeats) {
            if (bWrapped) break;
            bWrapped = true;
            i = 0;
            m_rtRoundEnd = OneRoundOn(m_rtRoundEnd);
        }
        if (WantsThisRound(m_Seats[i])) {
            m_iTurn = i;
            return;
        }
    }
    // A whole round that nobody wants: every armed seat has a sample further on ready (a gap
    // in every stream), so the next round begins with the earliest of them.
    bool bAnyArmed = false;
    REFERENCE_TIME rtEarliest = kLatest;
    for (const Seat& s : m_Seats) {
        if (!s.bArmed) continue;
        bAnyArmed = true;
        if (s.rtWanted < rtEarliest) rtEarliest = s.rtWanted;
    }
    m_iTurn = -1;
    if (!bAnyArmed) return;
    // An earliest start of 30,000,000 sets the end to 35,000,000, so a lower seat with a sample at
    // 32,000,000 still goes first.
    m_rtRoundEnd = OneRoundOn(rtEarliest);
    for (i = 0; i < kMaxSeats; ++i) {
        if (WantsThisRound(m_Seats[i])) {
            m_iTurn = i;
            return;
        }
    }
}

// Until an armed seat has delivered, arming another comes here again, so seats armed one by one
// share the first round.
void CPacingWindow::Restart() {
    m_rtRoundEnd = kRound;
    m_iTurn = -1;
    for (int i = 0; i < kMaxSeats; ++i) {
        if (m_Seats[i].bArmed) {
            m_iTurn = i;
            break;
        }
    }
    m_Changed.notify_all();
}

}  // namespace tarn::tarnmux
