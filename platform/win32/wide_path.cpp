/*
 * Turns a zero-terminated wide name into UTF-8, one character at a time. Utf8PathFromWide walks
 * the name and hands each character to AppendUtf8, which adds one to four bytes or refuses it. A
 * failure empties the output and sets the last error, so no half-built name is left behind.
 */
#include "platform/win32/wide_path.h"

#include <new>

#include "platform/win32/last_error.h"

namespace tarn::win32 {

namespace {

// The size of c picks the length of the sequence: U+20AC is below 0x10000 and becomes 0xE2 0x82
// 0xAC.
bool AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Surrogates lie inside the three-byte range, so the range tests alone would let them
        // through.
        if (c >= 0xD800 && c <= 0xDFFF) return false;
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool Utf8PathFromWide(LPCWSTR name, std::string* path) {
    path->clear();
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    try {
        for (const wchar_t* p = name; *p != L'\0'; ++p) {
            // A negative wchar_t turns into a value far above 0x10FFFF in this cast and is
            // refused.
            if (!AppendUtf8(static_cast<char32_t>(*p), path)) {
                path->clear();
                SetLastError(ERROR_INVALID_NAME);
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        path->clear();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

}  // namespace tarn::win32
