#include "platform/win32/handle_object.h"

#include "platform/win32/last_error.h"

namespace tarn::win32 {

DWORD CHandleObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

CHandleObject* FromHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<CHandleObject*>(handle);
}

}  // namespace tarn::win32

BOOL CloseHandle(HANDLE handle) {
    tarn::win32::CHandleObject* object = tarn::win32::FromHandle(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    tarn::win32::CHandleObject* object = tarn::win32::FromHandle(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}
