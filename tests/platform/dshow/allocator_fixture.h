// A committed-or-not CMemAllocator held for the length of a test.
#pragma once

#include "platform/dshow/strmbase/allocator.h"

namespace tarn::test {

// Owns one reference on a new allocator, which starts without properties and uncommitted. Copying
// is disabled because a second holder would release the same reference twice.
class AllocatorHolder {
public:
    AllocatorHolder() {
        HRESULT hr = S_OK;
        m_pAllocator = new CMemAllocator(nullptr, nullptr, &hr);
        m_pAllocator->AddRef();
    }
    ~AllocatorHolder() { m_pAllocator->Release(); }
    AllocatorHolder(const AllocatorHolder&) = delete;
    AllocatorHolder& operator=(const AllocatorHolder&) = delete;

    IMemAllocator* operator->() const { return m_pAllocator; }
    IMemAllocator* get() const { return m_pAllocator; }

    // Returns the result of SetProperties unchanged, so tests can also expect failures. The
    // granted values are dropped; a test that needs them calls SetProperties itself.
    HRESULT Configure(LONG cBuffers, LONG cbBuffer, LONG cbAlign = 1, LONG cbPrefix = 0) {
        ALLOCATOR_PROPERTIES request{cBuffers, cbBuffer, cbAlign, cbPrefix};
        ALLOCATOR_PROPERTIES actual{};
        return m_pAllocator->SetProperties(&request, &actual);
    }

private:
    IMemAllocator* m_pAllocator;
};

}  // namespace tarn::test
