/*
 * Converts GUIDs to and from the braced text form, 38 characters and a terminator. Both directions
 * go through an array of 16 bytes in text order, so the digits do not depend on how the machine
 * stores integers. One template formats narrow and wide text, while parsing takes wide text only.
 * The public functions add argument checks, allocation and their own error codes.
 */
#include "platform/com/guid_string.h"

#include "platform/com/task_memory.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The byte values of the GUID in the order the text shows them.
void TextBytes(REFGUID guid, BYTE (&bytes)[16]) {
    // Highest byte first: 0x6B0F3C1E gives 6B, 0F, 3C, 1E.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<BYTE>(guid.Data2 >> 8);
    bytes[5] = static_cast<BYTE>(guid.Data2);
    bytes[6] = static_cast<BYTE>(guid.Data3 >> 8);
    bytes[7] = static_cast<BYTE>(guid.Data3);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

// Positions of the dashes in the braced form; the hex digits fill the rest.
bool IsDashPosition(int pos) { return pos == 9 || pos == 14 || pos == 19 || pos == 24; }

// Writes 39 characters without a bounds check, so the callers make sure of the room.
template <class Char>
void Format(REFGUID guid, Char* text) {
    BYTE bytes[16];
    TextBytes(guid, bytes);
    int byteIndex = 0;
    text[0] = '{';
    // Positions 1 to 36 hold 32 digits and 4 dashes. Each group has an even number of digits, so a
    // pair does not run into a dash.
    for (int pos = 1; pos < 37;) {
        if (IsDashPosition(pos)) {
            text[pos++] = '-';
            continue;
        }
        text[pos++] = static_cast<Char>(kHex[bytes[byteIndex] >> 4]);
        text[pos++] = static_cast<Char>(kHex[bytes[byteIndex] & 0xF]);
        ++byteIndex;
    }
    text[37] = '}';
    text[38] = 0;
}

// Takes digits of either case, though Format writes upper case; -1 marks any other character.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Accepts exactly the braced form, with no spaces and no missing braces. The GUID is written only
// after the whole text has passed.
bool Parse(LPCOLESTR text, GUID& guid) {
    if (text == nullptr) return false;
    BYTE bytes[16];
    int byteIndex = 0;
    for (int pos = 0; pos < 38; ++pos) {
        const wchar_t c = text[pos];
        // Stops at an early terminator, so a short string is not read beyond its end.
        if (c == 0) return false;
        if (pos == 0 || pos == 37) {
            if (c != (pos == 0 ? L'{' : L'}')) return false;
        } else if (IsDashPosition(pos)) {
            if (c != L'-') return false;
        } else {
            const int hi = HexValue(c);
            // Reading one ahead stays inside the string: c is not the terminator, so at worst this
            // is, and it fails as a digit.
            const int lo = HexValue(text[pos + 1]);
            if (hi < 0 || lo < 0) return false;
            bytes[byteIndex++] = static_cast<BYTE>(hi * 16 + lo);
            ++pos;
        }
    }
    // Refuses text that goes on after the closing brace.
    if (text[38] != 0) return false;
    guid.Data1 =
        (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
    guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
    return true;
}

HRESULT AllocatedString(REFGUID guid, LPOLESTR* text) {
    // The string comes from the task allocator, so the caller frees it with CoTaskMemFree.
    if (text == nullptr) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(kGuidStringChars * sizeof(OLECHAR)));
    if (*text == nullptr) return E_OUTOFMEMORY;
    Format(guid, *text);
    return S_OK;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars) {
    // The size counts characters, not bytes. Zero reports a buffer that is too small, and nothing
    // is written to it.
    if (text == nullptr || chars < kGuidStringChars) return 0;
    Format(guid, text);
    return kGuidStringChars;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return AllocatedString(clsid, text); }

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return AllocatedString(iid, text); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (clsid == nullptr) return E_INVALIDARG;
    // Null text fails here too and leaves GUID_NULL in the output.
    if (!Parse(text, *clsid)) {
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPGUID iid) {
    if (iid == nullptr) return E_INVALIDARG;
    if (!Parse(text, *iid)) {
        *iid = GUID_NULL;
        // Differs from CLSIDFromString in its error code for malformed text.
        return E_INVALIDARG;
    }
    return S_OK;
}

namespace tarn::com {

// Taking the array by reference lets the compiler check its size.
void GuidToString(REFGUID guid, char (&text)[kGuidStringChars]) { Format(guid, text); }

}  // namespace tarn::com
