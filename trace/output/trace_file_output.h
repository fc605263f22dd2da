// One flush of trace text into the trace file: open, redirect, byte order mark, append.
#pragma once

#include "platform/win32/types.h"

// Appends text to the file at path (MAX_PATH characters). While *redirect is set, sharing and
// lock violations are retried for up to a second, and a path where no file can be made but
// a directory can (or that is a directory) becomes a file of its name inside that directory;
// that clears *redirect, and later failures drop the text at once. Missing directories above
// the file are made first. Never fails its caller: text that cannot be written is lost.
void WriteTraceFileText(WCHAR* path, bool* redirect, const BYTE* text, DWORD size);
