// A file's version from its version record, as one number that orders versions.
#pragma once

#include "platform/win32/types.h"

// dwFileVersionMS in the high half, dwFileVersionLS in the low half. False when the file has
// no readable version record.
bool ReadFileVersion(LPCWSTR pszPath, ULONGLONG* pullVersion);
