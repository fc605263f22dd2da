// The kind of an MPEG-1 system stream_id, in words.
#pragma once

#include "platform/win32/types.h"

// "MPEG audio", "MPEG video", "padding", "private stream 1", ...; also the two wildcard ids of
// system header entries.
const char* StreamKindText(BYTE bStreamId);
