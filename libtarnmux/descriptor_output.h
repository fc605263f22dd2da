// An application's descriptor as the file writer's output: bytes in order on the thread that
// delivered them, checked at open (a descriptor that is not open for writing is refused), with
// no SIGPIPE for the application (a socket is written with MSG_NOSIGNAL, anything else with
// SIGPIPE blocked on the writing thread and a signal the write raised taken back), and a
// non-blocking descriptor waited on until it takes more.
#pragma once

#include <atomic>
#include <string>

#include "muxing/filters/system_stream_output.h"

namespace tarn::libtarnmux {

class CDescriptorOutput final : public tarnmux::ISystemStreamOutput {
public:
    // 0, or the errno that refuses fd (EBADF for none open, EACCES for one not open for
    // writing), with the words for it in *pWhy.
    int Open(int fd, std::string* pWhy);

    bool IsOpen() const override { return m_Fd >= 0; }
    HRESULT Rewind() override { return S_OK; }
    HRESULT WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) override;
    HRESULT Commit() override;
    void Abandon() override { m_Fd = -1; }
    LONGLONG Size() const override { return m_llSize; }
    int LastErrno() const override { return m_nErrno.load(std::memory_order_relaxed); }

private:
    HRESULT Fail(int err);
    // One write of what is left: bytes written, or -1 with errno.
    long WriteOnce(const BYTE* pData, size_t cb);

    int m_Fd = -1;
    bool m_bSocket = false;
    LONGLONG m_llSize = 0;
    std::atomic<int> m_nErrno{0};
};

}  // namespace tarn::libtarnmux
