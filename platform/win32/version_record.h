// File version records. A module carries its VS_FIXEDFILEINFO in an ELF section of its own
// (".tarn_version"), put there by TARN_VERSION_RECORD (or the CMake helper
// tarn_add_version_record, which takes the project version). GetFileVersionInfo reads the
// record from any file without loading it.
#pragma once

#include "platform/win32/types.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VOS_UNKNOWN = 0;
constexpr DWORD VFT_UNKNOWN = 0;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

namespace tarn::win32 {

inline constexpr char kVersionSectionName[] = ".tarn_version";

// The section's contents: a tag, then the fixed file information.
struct VersionRecord {
    char tag[8];
    VS_FIXEDFILEINFO info;
};

inline constexpr char kVersionRecordTag[8] = {'T', 'A', 'R', 'N', 'V', 'E', 'R', '1'};

constexpr VersionRecord MakeVersionRecord(WORD major, WORD minor, WORD patch, WORD build,
                                          DWORD fileType) {
    return VersionRecord{{'T', 'A', 'R', 'N', 'V', 'E', 'R', '1'},
                         {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, MAKELONG(minor, major),
                          MAKELONG(build, patch), MAKELONG(minor, major), MAKELONG(build, patch),
                          VS_FFI_FILEFLAGSMASK, 0, VOS_UNKNOWN, fileType, 0, 0, 0}};
}

// Rewrites the file and product version in the record of an existing file (a copy of a
// module, for tests of version handling). FALSE with the last error set when the file has no
// record or cannot be written.
BOOL WriteFileVersion(LPCSTR path, DWORD versionMS, DWORD versionLS);

}  // namespace tarn::win32

// Puts the record into the module that compiles this line (once per module).
#define TARN_VERSION_RECORD(major, minor, patch, build, fileType)                              \
    [[gnu::used,                                                                               \
      gnu::section(                                                                            \
          ".tarn_version")]] static constexpr tarn::win32::VersionRecord g_tarnVersionRecord = \
        tarn::win32::MakeVersionRecord(major, minor, patch, build, fileType)

// The version block of a file: its size, then the block itself. Files without a record give 0
// / FALSE with ERROR_RESOURCE_TYPE_NOT_FOUND.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// Only the root block "\" is known: it gives the VS_FIXEDFILEINFO inside the block.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
