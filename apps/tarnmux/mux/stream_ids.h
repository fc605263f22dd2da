// The stream ids the multiplexer gives its inputs: the n-th audio input 0xC0 + n, the n-th
// video input 0xE0 + n, counted in input order.
#pragma once

#include <vector>

#include "muxing/parsers/stream_detection.h"
#include "platform/win32/types.h"

namespace tarn::tarnmux {

std::vector<BYTE> AssignStreamIds(const std::vector<StreamKind>& kinds);

}  // namespace tarn::tarnmux
