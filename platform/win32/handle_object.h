// Kernel-object handles: every HANDLE the platform hands out points at a CHandleObject,
// which CloseHandle destroys. Waitable objects (events) override Wait.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

namespace tarn::win32 {

class CHandleObject {
public:
    CHandleObject() = default;
    CHandleObject(const CHandleObject&) = delete;
    CHandleObject& operator=(const CHandleObject&) = delete;
    virtual ~CHandleObject() = default;

    // Waits until the object is signalled or the time-out passes (INFINITE waits for ever).
    // Objects that cannot be waited on answer WAIT_FAILED with ERROR_INVALID_HANDLE.
    virtual DWORD Wait(DWORD milliseconds);
};

inline HANDLE ToHandle(CHandleObject* object) { return static_cast<HANDLE>(object); }

// The object behind a handle, or null for a null, pseudo or invalid handle.
CHandleObject* FromHandle(HANDLE handle);

// The object behind a handle when it is of type T, else null.
template <class T>
T* HandleAs(HANDLE handle) {
    return dynamic_cast<T*>(FromHandle(handle));
}

}  // namespace tarn::win32

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
