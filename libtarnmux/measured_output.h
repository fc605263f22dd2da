// An output that counts what passes through it to another: bytes and packs, readable from any
// thread while the writer's thread writes.
#pragma once

#include <atomic>

#include "muxing/filters/system_stream_output.h"
#include "libtarnmux/pack_counter.h"

namespace tarn::libtarnmux {

class CMeasuredOutput final : public tarnmux::ISystemStreamOutput {
public:
    // pInner must outlive this output.
    explicit CMeasuredOutput(tarnmux::ISystemStreamOutput* pInner) : m_pInner(pInner) {}

    bool IsOpen() const override { return m_pInner->IsOpen(); }
    HRESULT Rewind() override { return m_pInner->Rewind(); }
    HRESULT WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) override {
        const HRESULT hr = m_pInner->WriteAt(llPosition, pData, cb);
        if (FAILED(hr)) return hr;
        // The multiplexer writes its stream in order; the walk needs it so.
        m_Packs.Feed(pData, cb);
        m_nPacks.store(m_Packs.Packs(), std::memory_order_relaxed);
        m_llBytes.fetch_add(static_cast<LONGLONG>(cb), std::memory_order_relaxed);
        return hr;
    }
    HRESULT Commit() override { return m_pInner->Commit(); }
    void Abandon() override { m_pInner->Abandon(); }
    LONGLONG Size() const override { return m_pInner->Size(); }
    int LastErrno() const override { return m_pInner->LastErrno(); }

    LONGLONG BytesWritten() const { return m_llBytes.load(std::memory_order_relaxed); }
    ULONGLONG Packs() const { return m_nPacks.load(std::memory_order_relaxed); }

private:
    tarnmux::ISystemStreamOutput* const m_pInner;
    CPackCounter m_Packs;
    std::atomic<LONGLONG> m_llBytes{0};
    std::atomic<ULONGLONG> m_nPacks{0};
};

}  // namespace tarn::libtarnmux
