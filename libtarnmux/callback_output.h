// The application's write callback as the file writer's output: bytes in order, on the thread
// that delivered them; the first failure it reports ends the run (the session tells it apart by
// CallbackFailed).
#pragma once

#include <atomic>

#include "muxing/filters/system_stream_output.h"
#include "libtarnmux/include/tarn/mux.h"

namespace tarn::libtarnmux {

class CCallbackOutput final : public tarnmux::ISystemStreamOutput {
public:
    CCallbackOutput(tarn_mux_write_fn pWrite, void* pContext)
        : m_pWrite(pWrite), m_pContext(pContext) {}

    bool IsOpen() const override { return m_bOpen; }
    HRESULT Rewind() override { return S_OK; }
    HRESULT WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) override;
    HRESULT Commit() override;
    void Abandon() override { m_bOpen = false; }
    LONGLONG Size() const override { return m_llSize; }

    bool CallbackFailed() const { return m_bFailed.load(); }

private:
    tarn_mux_write_fn m_pWrite;
    void* m_pContext;
    bool m_bOpen = true;
    LONGLONG m_llSize = 0;
    std::atomic<bool> m_bFailed{false};
};

}  // namespace tarn::libtarnmux
