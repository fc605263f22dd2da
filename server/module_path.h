// The module's own file: its instance handle, its path, and the question whether two paths name
// the same file.
#pragma once

#include "platform/win32/types.h"

// Stored when the module is attached; registration finds the module's own file through it.
extern HINSTANCE g_hInst;

// Long enough for any path the kernel accepts (PATH_MAX).
constexpr DWORD kMaxModulePath = 4096;

// The full path of the module's file. A failure (or a path cut short) gives the HRESULT of
// the Win32 error.
HRESULT GetModulePath(HMODULE hModule, WCHAR (&szPath)[kMaxModulePath]);

// True when both paths lead to one existing file (the same device and inode), however they are
// spelt: names are case-sensitive here, and links or "." and ".." parts do not make another
// file.
bool IsSameFile(LPCWSTR pszFirst, LPCWSTR pszSecond);
