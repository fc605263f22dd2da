/*
 * Holds back a source that runs too far ahead in media time by comparing its next sample with the
 * position of the slowest armed seat. The order is Join, Arm, then WaitToDeliver before and
 * Delivered after each sample; a delivery that moves the slowest seat on can free the others. All
 * seats share one mutex and one condition variable, so a change that may loosen the limit wakes
 * the waiters, and each then tests its own condition again.
 */
#include "apps/tarnmux/filters/pacing_window.h"

#include <limits>
#include <new>

namespace tarn::tarnmux {

HRESULT CPacingWindow::Create(CPacingWindow** ppWindow) {
    if (ppWindow == nullptr) return E_POINTER;
    *ppWindow = new (std::nothrow) CPacingWindow;
    return *ppWindow != nullptr ? S_OK : E_OUTOFMEMORY;
}

ULONG CPacingWindow::AddRef() { return m_cRef.fetch_add(1) + 1; }

ULONG CPacingWindow::Release() {
    const ULONG cRef = m_cRef.fetch_sub(1) - 1;
    if (cRef == 0) delete this;
    return cRef;
}

HRESULT CPacingWindow::Join(int* pSeat) {
    if (pSeat == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < kMaxSeats; ++i) {
        if (!m_seats[i].bTaken) {
            m_seats[i] = Seat{};
            m_seats[i].bTaken = true;
            *pSeat = i;
            return S_OK;
        }
    }
    return E_OUTOFMEMORY;
}

void CPacingWindow::Quit(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seats[seat] = Seat{};
    m_changed.notify_all();
}

void CPacingWindow::Arm(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Seat& s = m_seats[seat];
    // A free seat stays unarmed: its position of 0 would hold the others back with no source to
    // move it on.
    s.bArmed = s.bTaken;
    s.bCancelled = false;
    s.rtPosition = 0;
    // Nobody to wake: a seat at 0 can only hold others back.
}

void CPacingWindow::Disarm(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seats[seat].bArmed = false;
    m_changed.notify_all();
}

void CPacingWindow::Cancel(int seat) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seats[seat].bArmed = false;
    m_seats[seat].bCancelled = true;
    m_changed.notify_all();
}

void CPacingWindow::CancelAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Seat& s : m_seats) {
        s.bArmed = false;
        s.bCancelled = true;
    }
    m_changed.notify_all();
}

// The caller holds m_mutex. The limit also binds a seat that is not armed itself, as long as
// another one is.
bool CPacingWindow::MayDeliver(int seat, REFERENCE_TIME rtStart) const {
    bool bAnyArmed = false;
    REFERENCE_TIME rtSlowest = 0;
    for (const Seat& s : m_seats) {
        if (!s.bArmed) continue;
        if (!bAnyArmed || s.rtPosition < rtSlowest) rtSlowest = s.rtPosition;
        bAnyArmed = true;
    }
    if (!bAnyArmed) return true;
    // The slowest seat always moves on, however far its next sample jumps: otherwise a
    // stream with a gap longer than the window would stop every source for good.
    const Seat& self = m_seats[seat];
    if (self.bArmed && self.rtPosition == rtSlowest) return true;
    // With the slowest seat at 3,000,000, a start of 13,000,000 passes and 13,000,001 does not.
    return rtStart - rtSlowest <= kWindow;
}

bool CPacingWindow::AnyWaiterMayGo() const {
    for (int i = 0; i < kMaxSeats; ++i) {
        if (m_seats[i].bWaiting && MayDeliver(i, m_seats[i].rtWanted)) return true;
    }
    return false;
}

HRESULT CPacingWindow::WaitToDeliver(int seat, REFERENCE_TIME rtStart) {
    if (!ValidSeat(seat)) return E_INVALIDARG;
    std::unique_lock<std::mutex> lock(m_mutex);
    Seat& self = m_seats[seat];
    // With the slowest seat at 0, a start of 12,000,000 is outside the window: rtWanted becomes
    // 17,000,000 and the seat sleeps until the slowest reaches 7,000,000.
    if (!self.bCancelled && !MayDeliver(seat, rtStart)) {
        // Past the top of the time range the sample itself is the mark.
        self.rtWanted = rtStart > std::numeric_limits<REFERENCE_TIME>::max() - kWindow / 2
                            ? rtStart
                            : rtStart + kWindow / 2;
        self.bWaiting = true;
        m_changed.wait(lock, [&] { return self.bCancelled || MayDeliver(seat, self.rtWanted); });
        self.bWaiting = false;
    }
    // A cancel wins even when the window has room by now.
    return self.bCancelled ? S_FALSE : S_OK;
}

void CPacingWindow::Delivered(int seat, REFERENCE_TIME rtStart) {
    if (!ValidSeat(seat)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Seat& s = m_seats[seat];
    // A sample that starts before an earlier one leaves the position alone, so deliveries never
    // move the mark back.
    if (rtStart > s.rtPosition) {
        s.rtPosition = rtStart;
        // Waking a waiter that must sleep again is the cost this spares.
        if (AnyWaiterMayGo()) m_changed.notify_all();
    }
}

}  // namespace tarn::tarnmux
