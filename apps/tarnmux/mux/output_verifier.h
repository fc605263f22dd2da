// --verify: reads the written system stream back and confirms, stream by stream, that the
// payload of every packet, in order, is byte for byte what the input's parser delivers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "muxing/parsers/stream_detection.h"
#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

struct VERIFY_INPUT {
    std::string path;
    BYTE bStreamId = 0;
    // The stream of the system stream at path that the input was; none for an elementary one.
    std::optional<BYTE> bSourceStreamId;
};

// S_OK when every stream matches its input and the stream is well formed; S_FALSE with
// *pFinding naming the stream (or offset) and what differs; a failure when the output or an
// input cannot be read, with *pFinding saying which.
HRESULT VerifyOutput(const std::string& outputPath, const std::vector<VERIFY_INPUT>& inputs,
                     std::string* pFinding);

}  // namespace tarn::tarnmux
