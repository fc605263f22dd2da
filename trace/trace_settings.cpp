/*
 * Sets the initial trace flags and trace file path from the environment while the module loads. A
 * static initialiser passes the flags text to ParseTraceFlags and the three candidate locations to
 * BuildTraceFilePath, which decodes its choice from UTF-8. Refused flags leave the constant
 * default standing, and a path that cannot be built leaves an empty text.
 */
#include "trace/trace_settings.h"

#include <cstdlib>
#include <cstring>

#include "trace/trace_message.h"

std::atomic<DWORD> g_dwTraceFlags{TRACE_GROUP_DIGITS};
WCHAR g_szTraceFile[MAX_PATH] = {};

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes UTF-8 into path; refuses malformed input rather than guessing at a path.
bool AppendUtf8(const char* text, WCHAR* path, size_t capacity, size_t* length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        uint32_t code = *p;
        int trailing = 0;
        uint32_t least = 0;
        if (code >= 0xC2 && code <= 0xDF) {
            trailing = 1;
            least = 0x80;
        } else if (code >= 0xE0 && code <= 0xEF) {
            trailing = 2;
            least = 0x800;
        } else if (code >= 0xF0 && code <= 0xF4) {
            trailing = 3;
            least = 0x10000;
        } else if (code >= 0x80) {
            // Reached by 0x80 to 0xC1 and 0xF5 to 0xFF, which cannot start a multi-byte sequence.
            return false;
        }
        // The mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 trailing bytes. C3 A9 gives 3 here, then 3
        // * 64 + 0x29 = 0xE9.
        if (trailing > 0) code &= 0x3Fu >> trailing;  // the lead byte's payload bits
        ++p;
        for (int i = 0; i < trailing; ++i, ++p) {
            // The terminator fails this test too, so a sequence cut short is refused before
            // anything past the end is read.
            if ((*p & 0xC0) != 0x80) return false;
            code = (code << 6) | (*p & 0x3F);
        }
        // Refuses values encoded in more bytes than they need (E0 80 80 would give 0, below
        // 0x800), values beyond Unicode's range and surrogates.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (*length + 1 >= capacity) return false;
        path[(*length)++] = static_cast<WCHAR>(code);
    }
    path[*length] = 0;
    return true;
}

bool ComposePath(const char* first, const char* second, WCHAR* path, size_t capacity) {
    size_t length = 0;
    if (capacity == 0) return false;
    if (AppendUtf8(first, path, capacity, &length) &&
        (second == nullptr || AppendUtf8(second, path, capacity, &length))) {
        return true;
    }
    // Part of the path may already be written, so a failure empties it.
    path[0] = 0;
    return false;
}

bool IsSet(const char* value) { return value != nullptr && value[0] != 0; }

// Runs when the module loads; before it, the flags word already holds its constant default.
[[maybe_unused]] const bool g_bTraceSettingsRead = [] {
    DWORD flags = 0;
    if (const char* text = std::getenv("TARN_TRACE_FLAGS"); text && ParseTraceFlags(text, &flags)) {
        g_dwTraceFlags.store(flags, std::memory_order_relaxed);
    }
    BuildTraceFilePath(std::getenv("TARN_TRACE_FILE"), std::getenv("XDG_STATE_HOME"),
                       std::getenv("HOME"), g_szTraceFile, MAX_PATH);
    return true;
}();

}  // namespace

bool ParseTraceFlags(const char* text, DWORD* flags) {
    if (text == nullptr || flags == nullptr || text[0] == 0) return false;
    uint64_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* digits = text + 2;
        const size_t count = std::strlen(digits);
        // The limit counts leading zeros, and eight digits always fit into 32 bits.
        if (count == 0 || count > 8) return false;
        for (const char* p = digits; *p != 0; ++p) {
            const int digit = HexDigitValue(*p);
            if (digit < 0) return false;
            value = value * 16 + static_cast<uint64_t>(digit);
        }
    } else {
        for (const char* p = text; *p != 0; ++p) {
            if (*p < '0' || *p > '9') return false;
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            // Checked after each digit, so the value is at most 0xFFFFFFFF before the next
            // multiplication and cannot overflow 64 bits.
            if (value > 0xFFFFFFFFu) return false;
        }
    }
    *flags = static_cast<DWORD>(value);
    return true;
}

bool BuildTraceFilePath(const char* traceFile, const char* stateHome, const char* home, WCHAR* path,
                        size_t capacity) {
    // A malformed or overlong traceFile falls through to the next location. The result for an
    // absolute stateHome is final: home is not tried after it.
    if (IsSet(traceFile) && ComposePath(traceFile, nullptr, path, capacity)) return true;
    if (IsSet(stateHome) && stateHome[0] == '/') {
        return ComposePath(stateHome, "/tarn/TarnTrace.txt", path, capacity);
    }
    if (IsSet(home)) return ComposePath(home, "/.local/state/tarn/TarnTrace.txt", path, capacity);
    if (capacity > 0) path[0] = 0;
    return false;
}
