/*
 * Implements Win32 events with a flag guarded by a mutex and a condition variable. Creation wraps
 * a heap-allocated CEventObject in a handle, which SetEvent and ResetEvent resolve back to change
 * the flag that Wait tests. The flag is not a counter: a Set with no waiter is kept, but two in a
 * row release one auto-reset wait.
 */
#include "platform/win32/event.h"

#include <chrono>
#include <new>

#include "platform/win32/last_error.h"

namespace tarn::win32 {

void CEventObject::Set() {
    std::lock_guard lock(m_Mutex);
    m_Signalled = true;
    // A manual-reset event stays signalled, so every waiter may pass; otherwise the first to wake
    // consumes the signal.
    if (m_ManualReset) {
        m_Changed.notify_all();
    } else {
        m_Changed.notify_one();
    }
}

void CEventObject::Reset() {
    std::lock_guard lock(m_Mutex);
    m_Signalled = false;
}

DWORD CEventObject::Wait(DWORD milliseconds) {
    std::unique_lock lock(m_Mutex);
    const auto isSignalled = [this] { return m_Signalled; };
    // INFINITE is 0xFFFFFFFF, which wait_for would take as about 49.7 days.
    if (milliseconds == INFINITE) {
        m_Changed.wait(lock, isSignalled);
    } else if (!m_Changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled)) {
        return WAIT_TIMEOUT;
    }
    // Still under the mutex, so no second waiter sees the same signal.
    if (!m_ManualReset) m_Signalled = false;
    return WAIT_OBJECT_0;
}

}  // namespace tarn::win32

namespace {

HANDLE NewEvent(bool named, BOOL manualReset, BOOL initialState) {
    // Even an empty name is refused, since only null counts as unnamed.
    if (named) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* event = new (std::nothrow) tarn::win32::CEventObject(manualReset != FALSE, initialState != FALSE);
    if (event == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return tarn::win32::ToHandle(event);
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return NewEvent(name != nullptr, manualReset, initialState);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return NewEvent(name != nullptr, manualReset, initialState);
}

BOOL SetEvent(HANDLE event) {
    auto* object = tarn::win32::HandleAs<tarn::win32::CEventObject>(event);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto* object = tarn::win32::HandleAs<tarn::win32::CEventObject>(event);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Reset();
    return TRUE;
}
