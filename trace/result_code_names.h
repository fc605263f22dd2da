// The texts of known result codes: the Windows Sockets errors and the codes the system meets.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// "NAME = description" for a Windows Sockets error number (10004 to 11031), else null.
const char* FindWinsockErrorText(uint32_t error);
// The name (for some codes with " - " and a description) of a result code, else null.
const char* FindResultCodeText(HRESULT hr);
