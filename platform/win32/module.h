// Modules: shared libraries loaded with dlopen. An HMODULE is the address at which the module's
// file is mapped (its ELF header), so the handle a module computes for itself (module_entry.h)
// and the one LoadLibrary returns are the same value.
#pragma once

#include "platform/win32/types.h"

// The generic function pointer type, so that casts to the real signature draw no warning.
using FARPROC = void (*)();

// Loads a module by absolute path, or by a bare file name through the loader's own search
// (which never looks in the current directory). A relative path with a slash is refused
// (ERROR_INVALID_NAME): it would resolve against the current directory. Every call adds a
// reference that FreeLibrary drops.
HMODULE LoadLibraryA(LPCSTR path);
HMODULE LoadLibraryW(LPCWSTR path);
BOOL FreeLibrary(HMODULE module);
// Only symbols that the module itself defines; names by ordinal are not supported.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The module's full path; null gives the executable's. A path that does not fit is cut to
// size - 1 characters, terminated, and reported with ERROR_INSUFFICIENT_BUFFER and size.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Null gives the executable. A name finds a module only if it is already loaded; no reference
// is added.
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);
// Modules get no thread notifications here; kept for the module entry code that asks.
BOOL DisableThreadLibraryCalls(HMODULE module);

namespace tarn::win32 {

// The module that contains the address (code or data), or null.
HMODULE ModuleHandleOf(const void* address);

}  // namespace tarn::win32
