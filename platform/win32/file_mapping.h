// Sections backed by memory (CreateFileMappingA with INVALID_HANDLE_VALUE). A name makes a
// section findable by every module of this process; it is never visible to other processes,
// so no other process can plant data in one. Names compare case-sensitively.
#pragma once

#include "platform/win32/handle_object.h"

struct SECURITY_ATTRIBUTES;

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Only memory-backed sections: a file handle gives ERROR_NOT_SUPPORTED. Opening an existing
// name returns a new handle to it with the last error ERROR_ALREADY_EXISTS (its size stays).
// The memory starts zeroed and lives while a handle or a view of it is open.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
// ERROR_FILE_NOT_FOUND when no section has the name.
HANDLE OpenFileMappingA(DWORD access, BOOL inheritHandle, LPCSTR name);
// Every view of a section shows the same memory. bytes 0 maps to the end of the section.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID address);
