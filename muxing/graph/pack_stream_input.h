// What a mux run does with an input that is a system stream rather than an elementary stream.
#pragma once

#include <string>

#include "muxing/parsers/system_stream_detection.h"
#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

// S_OK when kind is PackStreamKind::None (an elementary stream, muxed as such); S_FALSE for an
// MPEG-1 system stream, whose streams become inputs of their own. Any other system stream is
// refused, with *pReason naming what the input is.
HRESULT AcceptPackStream(PackStreamKind kind, std::string* pReason);

}  // namespace tarn::tarnmux
