// Text forms of times, byte counts and result codes for trace lines. Results live in ring
// buffers owned by the formatter, one set per thread (16 for TimeText, 8 for SizeText, 8 for
// each kind of text HResultName makes for codes without a row); table texts are returned
// directly. A result stays valid until the same thread has made that many more.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

const char* TimeText(int64_t milliseconds);
const char* ReferenceTimeText(REFERENCE_TIME time);
const char* SizeText(int64_t bytes);
// HResultName when tracing is on (bit 0x08), else the empty text.
const char* HResultText(HRESULT hr);
const char* HResultName(HRESULT hr);
