// Win32 events: manual-reset or auto-reset, waitable through WaitForSingleObject.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win32/handle_object.h"

namespace tarn::win32 {

class CEventObject final : public CHandleObject {
public:
    CEventObject(bool manualReset, bool initialState)
        : m_ManualReset(manualReset), m_Signalled(initialState) {}

    void Set();
    void Reset();
    DWORD Wait(DWORD milliseconds) override;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    const bool m_ManualReset;
    bool m_Signalled;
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
