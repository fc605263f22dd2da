// The user's temporary directory and unique temporary file names in it.
#pragma once

#include "platform/win32/types.h"

// $TMPDIR when it is set and not empty, else "/tmp", always with a trailing slash. Returns the
// length without the terminating zero; when the buffer is too small, returns the size needed
// (terminating zero included) and leaves the buffer alone.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);

// The name is the directory, up to three characters of the prefix, six characters and ".tmp";
// it must fit in MAX_PATH characters (else ERROR_FILENAME_EXCED_RANGE). With unique 0 the file
// is created empty with mode 0600 under a name no other file has (mkstemp), and a nonzero
// number is returned. With another unique value the name carries that value in hexadecimal
// and no file is made. Returns 0 on failure, with the last error set.
UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName);
