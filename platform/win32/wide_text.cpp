/*
 * Converts whole strings between UTF-8 and wide text with one wide character per code point, so no
 * surrogate pairs are formed or joined. Both directions share IsScalarValue as the test of what
 * may pass, and both stop at the first bad element. The output is cleared at the start but not on
 * failure: after false it still holds what was converted before the bad element.
 */
#include "platform/win32/wide_text.h"

#include <cstdint>

namespace tarn::win32 {

namespace {

bool IsScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

bool Utf8ToWide(std::string_view text, std::wstring& out) {
    out.clear();
    // Each sequence has at least one byte and gives one wide character, so this is enough for the
    // whole result.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t c = 0;
        size_t extra = 0;
        // The smallest value that needs this sequence length. The bytes C0 80 decode to 0, which
        // is below 0x80, and are refused as overlong.
        uint32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap, and the loop below stays
        // inside the text.
        if (text.size() - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || !IsScalarValue(c)) return false;
        out.push_back(static_cast<wchar_t>(c));
        i += extra + 1;
    }
    return true;
}

bool WideToUtf8(std::wstring_view text, std::string& out) {
    out.clear();
    // Only a lower bound: characters from 0x80 up take two to four bytes, and the string grows for
    // them.
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        if (!IsScalarValue(c)) return false;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

}  // namespace tarn::win32
