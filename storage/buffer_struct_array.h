// Records of type T back to back in a growable buffer, with the CCounter that guards them.
// Changes take the lock exclusively (RemoveAt itself, InsertAt by its caller); the count is
// read under a shared hold, which nests inside the caller's exclusive one.
#pragma once

#include <cstring>
#include <type_traits>

#include "platform/win32/result_codes.h"
#include "storage/counter.h"

template <class B, class T>
class CBufferStructArray : public B, public CCounter {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

public:
    CBufferStructArray() = default;
    ~CBufferStructArray() override { B::Empty(); }

    LONG GetCount() {
        CAutoCounter hold(this, false);
        return static_cast<LONG>(B::Size() / sizeof(T));
    }

    // No index check.
    T& operator[](LONG i) { return Records()[i]; }

    // A copy of the record at i; DISP_E_BADINDEX outside 0..count-1.
    HRESULT GetAt(LONG i, T* pItem) {
        if (i < 0 || i >= GetCount()) return DISP_E_BADINDEX;
        *pItem = Records()[i];
        return S_OK;
    }

    HRESULT RemoveAt(LONG i) {
        CAutoCounter hold(this, true);
        const LONG count = GetCount();
        if (i < 0 || i >= count) return DISP_E_BADINDEX;
        std::memmove(Records() + i, Records() + i + 1, (count - i - 1) * sizeof(T));
        B::SetSize(B::Size() - sizeof(T));
        return S_OK;
    }

    // The caller holds the lock exclusively. The block grows by exactly one record.
    // DISP_E_BADINDEX outside 0..count, E_OUTOFMEMORY when the block cannot grow.
    HRESULT InsertAt(LONG i, const T& item) {
        const LONG count = GetCount();
        if (i < 0 || i > count) return DISP_E_BADINDEX;
        const HRESULT hr = B::Grow(sizeof(T));
        if (FAILED(hr)) return hr;
        std::memmove(Records() + i + 1, Records() + i, (count - i) * sizeof(T));
        Records()[i] = item;
        B::SetSize(B::Size() + sizeof(T));
        return S_OK;
    }

private:
    T* Records() { return reinterpret_cast<T*>(B::Data()); }
};
