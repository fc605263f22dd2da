// File names given as wide strings (UTF-32 wchar_t here) become the UTF-8 names the kernel takes.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace tarn::win32 {

// False, with ERROR_INVALID_NAME as the last error, for a null name or one that holds a code
// point that is not a Unicode scalar value (a surrogate or a value above U+10FFFF), or with
// ERROR_NOT_ENOUGH_MEMORY when the name cannot be built.
bool Utf8PathFromWide(LPCWSTR name, std::string* path);

}  // namespace tarn::win32
