// The module's instance handle, stored when the module is attached; registration finds the
// module's own file through it.
#pragma once

#include "platform/win32/types.h"

extern HINSTANCE g_hInst;
