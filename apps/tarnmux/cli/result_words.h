// The words for a failure code, as a person reading an error message wants them.
#pragma once

#include "platform/win32/types.h"

// A short lower-case phrase ("out of memory", "module not found") for the codes that stand for
// no errno, else null.
const char* FindResultWords(HRESULT hr);
