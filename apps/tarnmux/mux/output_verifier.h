// --verify: reads the written system stream back and confirms, stream by stream, that the
// payload of every packet, in order, is byte for byte what the input's parser delivers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "muxing/graph/delivered_ranges.h"
#include "muxing/parsers/stream_detection.h"
#include "platform/win32/result_codes.h"
#include "systemstream/stream_window.h"

namespace tarn::tarnmux {

struct VERIFY_INPUT {
    std::string path;
    BYTE bStreamId = 0;
    // The stream of the system stream at path that the input was; none for an elementary one.
    std::optional<BYTE> bSourceStreamId;
    // Where the run's source took each byte from in the file, when it said so: those bytes are
    // read back instead of parsing the input again. Kept by the caller.
    CDeliveredRanges* pRanges = nullptr;
};

// S_OK when every stream matches its input and the stream is well formed; S_FALSE with
// *pFinding naming the stream (or offset) and what differs; a failure when the output or an
// input cannot be read, with *pFinding saying which.
HRESULT VerifyOutput(const std::string& outputPath, const std::vector<VERIFY_INPUT>& inputs,
                     std::string* pFinding);

class CVerification;

// The same check made while the output is written: the file is read back on a thread of its
// own as far as the writer has gone, so that little is left once the run ends. The writer
// must put its bytes down in order, as the multiplexer does.
class COutputFollower final : private IStreamGrowth {
public:
    COutputFollower();
    // Abandons the check when it was not finished.
    ~COutputFollower();
    COutputFollower(const COutputFollower&) = delete;
    COutputFollower& operator=(const COutputFollower&) = delete;

    // Opens every input again and starts reading fdOutput (a copy of it is kept) from its
    // start; written says how many bytes of it are written, from any thread. A failure to
    // open an input comes back as VerifyOutput gives it, with *pFinding saying which.
    HRESULT Start(int fdOutput, std::vector<VERIFY_INPUT> inputs, std::function<LONGLONG()> written,
                  std::string* pFinding);
    // The writer is done and the file holds llSize bytes: written is not asked again, so the
    // writer may go.
    void WriterDone(LONGLONG llSize);
    // After WriterDone: waits for the check's end and gives its result as VerifyOutput does.
    HRESULT Finish(std::string* pFinding);

private:
    ULONGLONG WaitBeyond(ULONGLONG llEnd) override;
    void Run();

    std::vector<VERIFY_INPUT> m_Inputs;
    std::unique_ptr<CVerification> m_pVerification;
    std::function<LONGLONG()> m_Written;
    int m_Fd = -1;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // The output's length once the writer is done, -1 before; guarded by m_Mutex.
    LONGLONG m_llFinal = -1;
    HRESULT m_hr = S_OK;
    std::string m_Finding;
    std::thread m_Thread;
};

}  // namespace tarn::tarnmux
