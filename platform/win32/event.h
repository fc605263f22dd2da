// Win32 events: manual-reset or auto-reset, waitable through WaitForSingleObject.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win32/handle_object.h"

namespace tarn::win32 {

class EventObject final : public HandleObject {
public:
    EventObject(bool manualReset, bool initialState)
        : m_manualReset(manualReset), m_signalled(initialState) {}

    void Set();
    void Reset();
    DWORD Wait(DWORD milliseconds) override;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const bool m_manualReset;
    bool m_signalled;
};

}  // namespace tarn::win32

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The name is not supported (events are process-private); a named request fails with
// ERROR_NOT_SUPPORTED.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
