// Trace text goes to the file with Windows line ends, whatever the formats hold.
#pragma once

#include "platform/win32/types.h"

class CBaseBuffer;

// Appends text, turning every line feed without a carriage return before it and every carriage
// return without a line feed after it into a carriage return and line feed pair. The buffer
// grows geometrically up to a bound; E_OUTOFMEMORY, with the content unchanged, beyond it or
// when it cannot grow.
HRESULT AppendNormalisingLineEnds(CBaseBuffer* buffer, const char* text);
