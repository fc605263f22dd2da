// The words for a failure code, as a person reading an error message wants them.
#pragma once

#include "platform/win32/types.h"

// A short lower-case phrase ("no such file or directory", "disk full") for the codes that file
// and system calls produce, else null.
const char* FindResultWords(HRESULT hr);
