// A counted interface pointer: releases what it holds when it goes away.
#pragma once

#include <utility>

#include "platform/com/unknown.h"

namespace tarn::tarnmux {

template <class T>
class TComRef {
public:
    TComRef() = default;
    TComRef(const TComRef&) = delete;
    TComRef& operator=(const TComRef&) = delete;
    TComRef(TComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    TComRef& operator=(TComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    ~TComRef() { Reset(); }

    // Takes over a reference the caller owns.
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    void Reset() {
        if (m_p != nullptr) std::exchange(m_p, nullptr)->Release();
    }
    // For out-parameters: releases what is held and hands out the slot.
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

}  // namespace tarn::tarnmux
