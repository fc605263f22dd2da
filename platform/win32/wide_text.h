// Conversions between UTF-8 byte strings (the "A" calls and files) and wide strings (UTF-32).
#pragma once

#include <string>
#include <string_view>

namespace tarn::win32 {

// False for malformed UTF-8 (overlong forms, surrogates, values past U+10FFFF, truncation).
bool Utf8ToWide(std::string_view text, std::wstring& out);
// False for a wide character that is not a Unicode scalar value.
bool WideToUtf8(std::wstring_view text, std::string& out);

}  // namespace tarn::win32
