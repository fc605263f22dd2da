/*
 * Keeps a registry as a tree of keys in memory and converts it to and from a line-based text.
 * Parsing cuts the text into lines, takes each apart token by token and attaches values to the key
 * named by the latest key line; writing walks the tree depth first and emits the same kinds of
 * record. Each key holds its subkeys and values in insertion order beside an index by case-folded
 * name, so a change must keep list and index in step. Lookup, creation and removal take paths
 * already split into components.
 */
#include "platform/win32/registry_tree.h"

#include <cwctype>

#include "platform/win32/wide_text.h"

namespace tarn::win32::registry {

namespace {

constexpr std::string_view kHeader = "tarn-registry 1";
constexpr const char* kMissingHeader = "the file does not begin with the \"tarn-registry 1\" header";

// ASCII is folded by hand, so those letters compare the same under any C locale; beyond it
// towlower follows the current locale. Folding maps one character to one character, so it never
// changes a name's length.
wchar_t FoldCase(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
    if (c < 0x80) return c;
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// A line being read token by token.
class CLineReader {
public:
    explicit CLineReader(std::string_view line) : m_Line(line) {}

    // Once a token has been read successfully, this tells whether it was the last one; callers
    // check it to refuse extra tokens.
    bool AtEnd() const { return m_Pos == m_Line.size(); }

    // A word of letters and digits, followed by one space or the end of the line.
    bool Word(std::string_view& word) {
        const size_t start = m_Pos;
        while (m_Pos < m_Line.size() && m_Line[m_Pos] != ' ') ++m_Pos;
        // The view points into the line and is valid only as long as the text being parsed. An
        // empty word, as from a leading or doubled space, is refused.
        word = m_Line.substr(start, m_Pos - start);
        return !word.empty() && SkipSeparator();
    }

    // A quoted string with escapes, decoded into UTF-8 bytes.
    bool Quoted(std::string& bytes, size_t maxBytes) {
        bytes.clear();
        if (m_Pos >= m_Line.size() || m_Line[m_Pos] != '"') return false;
        ++m_Pos;
        // Leaving this loop means the line ended before the closing quote, which is a failure.
        while (m_Pos < m_Line.size()) {
            const char c = m_Line[m_Pos++];
            if (c == '"') return SkipSeparator();
            // Raw control characters are refused; the file must spell them as escapes.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            // The limit counts decoded bytes and is tested before each is added, so exactly
            // maxBytes are accepted and an escape such as \x41 counts as one.
            if (bytes.size() >= maxBytes) return false;
            if (c != '\\') {
                bytes.push_back(c);
                continue;
            }
            if (m_Pos >= m_Line.size()) return false;
            const char e = m_Line[m_Pos++];
            switch (e) {
                case '\\':
                    bytes.push_back('\\');
                    break;
                case '"':
                    bytes.push_back('"');
                    break;
                case 'n':
                    bytes.push_back('\n');
                    break;
                case 'r':
                    bytes.push_back('\r');
                    break;
                case 't':
                    bytes.push_back('\t');
                    break;
                case 'x': {
                    // m_Pos never exceeds the line's length, so the subtraction cannot wrap. For
                    // \x41 the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
                    if (m_Line.size() - m_Pos < 2) return false;
                    const int hi = HexDigit(m_Line[m_Pos]);
                    const int lo = HexDigit(m_Line[m_Pos + 1]);
                    if (hi < 0 || lo < 0) return false;
                    bytes.push_back(static_cast<char>(hi * 16 + lo));
                    m_Pos += 2;
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

private:
    bool SkipSeparator() {
        if (m_Pos == m_Line.size()) return true;
        if (m_Line[m_Pos] != ' ') return false;
        ++m_Pos;
        // A trailing space therefore makes the line malformed.
        return m_Pos < m_Line.size();  // a separator is followed by another token
    }

    std::string_view m_Line;
    size_t m_Pos = 0;
};

bool DecodeText(const std::string& bytes, std::wstring& text) {
    // The \x00 escape can put a NUL among the bytes, so it has to be checked after decoding.
    if (bytes.find('\0') != std::string::npos) return false;
    return Utf8ToWide(bytes, text);
}

bool ParseDword(std::string_view word, DWORD& number) {
    // Three to ten characters means "0x" and one to eight digits, so the shifts below cannot push
    // a digit out of 32 bits. "0x1F" gives 1, then 1 * 16 + 15 = 31.
    if (word.size() < 3 || word.size() > 10 || word[0] != '0' || word[1] != 'x') return false;
    number = 0;
    for (size_t i = 2; i < word.size(); ++i) {
        const int digit = HexDigit(word[i]);
        if (digit < 0) return false;
        number = (number << 4) | static_cast<DWORD>(digit);
    }
    return true;
}

bool ParseHex(const std::string& hex, std::vector<BYTE>& bytes) {
    // Two digits make one byte, so an odd count is refused, while an empty string is valid and
    // gives no bytes: "0aff" becomes 10 and 255.
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

bool ParseKeyLine(CLineReader& reader, CKey& root, CKey*& current, std::string& reason) {
    std::string bytes;
    std::wstring path;
    std::vector<std::wstring> components;
    // The limit allows four UTF-8 bytes for each character and one backslash for each component.
    // Path separators are escaped in the file: "A\\B" decodes to A\B and names key B under A.
    if (!reader.Quoted(bytes, kMaxDepth * (kMaxKeyNameChars * 4 + 1)) || !reader.AtEnd() ||
        !DecodeText(bytes, path)) {
        reason = "malformed key line";
        return false;
    }
    // The empty path stands for the root, which is how values of the root itself are stored.
    if (path.empty()) {
        current = &root;
        return true;
    }
    // SplitPath would drop a leading backslash, so it is refused here to keep one spelling for
    // each path.
    if (path.front() == L'\\' || !SplitPath(path, components)) {
        reason = "invalid key path";
        return false;
    }
    bool created = false;
    // Missing parents are created on the way, and a key line that names an existing key continues
    // that key rather than failing.
    current = CreateKey(root, components, &created);
    if (current == nullptr) {
        reason = "key cannot be created";
        return false;
    }
    return true;
}

bool ParseValueLine(CLineReader& reader, CKey* current, std::string& reason) {
    std::string bytes;
    Value value;
    std::string_view type;
    // The byte limit only bounds the decoding; a name of one-byte characters could still be up to
    // four times too long, hence the second check on the decoded length.
    if (!reader.Quoted(bytes, kMaxValueNameChars * 4) || !DecodeText(bytes, value.name) ||
        value.name.size() > kMaxValueNameChars || !reader.Word(type)) {
        reason = "malformed value line";
        return false;
    }
    if (current == nullptr) {
        reason = "value before the first key";
        return false;
    }
    // AddValue does not look for duplicates, so the check belongs here; names differing only in
    // case count as the same.
    if (current->FindValue(value.name) != nullptr) {
        reason = "value appears twice in one key";
        return false;
    }
    // Stays false for an unknown type, which is then reported as malformed data.
    bool ok = false;
    if (type == "sz") {
        value.type = kRegSz;
        ok = reader.Quoted(bytes, kMaxDataBytes) && reader.AtEnd() && DecodeText(bytes, value.text);
    } else if (type == "dword") {
        value.type = kRegDword;
        std::string_view word;
        ok = reader.Word(word) && reader.AtEnd() && ParseDword(word, value.number);
    } else if (type == "binary") {
        value.type = kRegBinary;
        ok = reader.Quoted(bytes, kMaxDataBytes * 2) && reader.AtEnd() &&
             ParseHex(bytes, value.bytes);
    }
    if (!ok) {
        reason = "malformed value data";
        return false;
    }
    current->AddValue(std::move(value));
    return true;
}

bool AppendQuoted(std::wstring_view text, std::string& out) {
    std::string utf8;
    if (!WideToUtf8(text, utf8)) return false;
    out.push_back('"');
    for (char c : utf8) {
        // Plain char may be signed; without the cast a byte of 0x80 or more would compare as below
        // 0x20 and give a negative table index.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Line feeds are escaped above because the parser splits the text at them before
                // it looks at quotes. Other control bytes become two hex digits, 0x01 as \x01, and
                // bytes from 0x80 up are written as they are.
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\x";
                    out.push_back(kHexDigits[byte >> 4]);
                    out.push_back(kHexDigits[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return true;
}

bool AppendValue(const Value& value, std::string& out) {
    out += "value ";
    if (!AppendQuoted(value.name, out)) return false;
    switch (value.type) {
        case kRegSz:
            out += " sz ";
            if (!AppendQuoted(value.text, out)) return false;
            break;
        case kRegDword: {
            out += " dword 0x";
            // Takes four bits at a time from the top, so there are always eight digits: 26 is
            // written as 0x0000001a.
            for (int shift = 28; shift >= 0; shift -= 4) {
                out.push_back(kHexDigits[(value.number >> shift) & 0xF]);
            }
            break;
        }
        // A value of any type other than the two above is written as binary, from its bytes field.
        default:
            out += " binary \"";
            for (BYTE b : value.bytes) {
                out.push_back(kHexDigits[b >> 4]);
                out.push_back(kHexDigits[b & 0xF]);
            }
            out.push_back('"');
    }
    out.push_back('\n');
    return true;
}

bool AppendKey(const CKey& key, const std::wstring& path, std::string& out) {
    for (const auto& subkey : key.Subkeys()) {
        // A first-level key gets no leading backslash, which the parser would refuse.
        const std::wstring subpath = path.empty() ? subkey->name : path + L'\\' + subkey->name;
        out += "key ";
        if (!AppendQuoted(subpath, out)) return false;
        out.push_back('\n');
        // A key's values must come before its subkeys, because the next key line changes the key
        // that value lines belong to.
        for (const Value& value : subkey->Values()) {
            if (!AppendValue(value, out)) return false;
        }
        if (!AppendKey(*subkey, subpath, out)) return false;
    }
    return true;
}

}  // namespace

bool NamesEqual(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

namespace {

std::wstring Folded(std::wstring_view text) {
    std::wstring folded(text);
    for (wchar_t& c : folded) c = FoldCase(c);
    return folded;
}

}  // namespace

CKey* CKey::FindSubkey(std::wstring_view subkeyName) {
    auto it = m_SubkeyIndex.find(Folded(subkeyName));
    return it == m_SubkeyIndex.end() ? nullptr : it->second;
}

// Does not check for an existing name: the index would keep the first key while the list held
// both, so callers look the name up first. The returned reference stays good as more subkeys are
// added, because each key has its own allocation.
CKey& CKey::AddSubkey(std::wstring_view subkeyName) {
    auto subkey = std::make_unique<CKey>();
    subkey->name = subkeyName;
    CKey& added = *subkey;
    m_SubkeyIndex.emplace(Folded(subkeyName), &added);
    m_Subkeys.push_back(std::move(subkey));
    return added;
}

bool CKey::RemoveSubkey(std::wstring_view subkeyName) {
    auto it = m_SubkeyIndex.find(Folded(subkeyName));
    if (it == m_SubkeyIndex.end()) return false;
    CKey* subkey = it->second;
    // The raw pointer is copied out and the index entry erased before the list entry, which owns
    // the key and destroys it with everything below it.
    m_SubkeyIndex.erase(it);
    for (auto position = m_Subkeys.begin(); position != m_Subkeys.end(); ++position) {
        if (position->get() == subkey) {
            m_Subkeys.erase(position);
            break;
        }
    }
    return true;
}

Value* CKey::FindValue(std::wstring_view valueName) {
    auto it = m_ValueIndex.find(Folded(valueName));
    return it == m_ValueIndex.end() ? nullptr : &m_Values[it->second];
}

void CKey::AddValue(Value value) {
    // The index holds positions, so it must take the size before the value is appended.
    m_ValueIndex.emplace(Folded(value.name), m_Values.size());
    m_Values.push_back(std::move(value));
}

bool CKey::RemoveValue(std::wstring_view valueName) {
    auto it = m_ValueIndex.find(Folded(valueName));
    if (it == m_ValueIndex.end()) return false;
    m_Values.erase(m_Values.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Erasing shifts every later value down by one, so the stored positions are rebuilt: removing
    // the first of three turns positions 1 and 2 into 0 and 1.
    m_ValueIndex.clear();
    for (size_t i = 0; i < m_Values.size(); ++i) m_ValueIndex.emplace(Folded(m_Values[i].name), i);
    return true;
}

void CKey::Clear() {
    m_Values.clear();
    m_ValueIndex.clear();
    m_Subkeys.clear();
    m_SubkeyIndex.clear();
}

// One leading backslash is optional, and an empty path gives no components, meaning the root.
// Empty parts are refused, so "A\\B" with two real backslashes and "A\" both fail, while "A\B"
// gives A and B. After a failure the components may be partly filled.
bool SplitPath(std::wstring_view path, std::vector<std::wstring>& components) {
    components.clear();
    if (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
    if (path.empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t end = path.find(L'\\', start);
        const std::wstring_view part = path.substr(
            start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        if (part.empty() || part.size() > kMaxKeyNameChars || components.size() == kMaxDepth) {
            return false;
        }
        components.emplace_back(part);
        if (end == std::wstring_view::npos) return true;
        start = end + 1;
    }
}

CKey* FindKey(CKey& root, const std::vector<std::wstring>& path) {
    CKey* key = &root;
    for (const std::wstring& component : path) {
        key = key->FindSubkey(component);
        if (key == nullptr) return nullptr;
    }
    return key;
}

// The flag ends up describing the last component alone: if A exists, creating A\B reports true,
// and repeating it reports false. An empty path returns the root with false.
CKey* CreateKey(CKey& root, const std::vector<std::wstring>& path, bool* created) {
    *created = false;
    // Checked before anything is added, so a path that is too deep leaves no partial branch
    // behind. It also bounds the recursion in AppendKey for trees built through here.
    if (path.size() > kMaxDepth) return nullptr;
    CKey* key = &root;
    for (const std::wstring& component : path) {
        CKey* next = key->FindSubkey(component);
        *created = next == nullptr;
        key = next != nullptr ? next : &key->AddSubkey(component);
    }
    return key;
}

bool RemoveKey(CKey& root, const std::vector<std::wstring>& path) {
    // The root has no parent to remove it from; this check also keeps path.back() below valid.
    if (path.empty()) return false;
    CKey* parent = &root;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        parent = parent->FindSubkey(path[i]);
        if (parent == nullptr) return false;
    }
    return parent->RemoveSubkey(path.back());
}

bool ParseRegistryText(std::string_view text, CKey& root, ParseError& error) {
    root = CKey{};
    error = ParseError{};
    if (text.size() > kMaxFileBytes) {
        error.reason = "file too large";
        return false;
    }
    // Null until the first key line, so that a value before it can be refused.
    CKey* current = nullptr;
    bool headerSeen = false;
    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Steps past the line feed, so a final one does not produce an extra empty line.
        pos = end + 1;
        // Accepts files with CRLF line ends; it has to come before the header comparison, which is
        // exact.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The header comes first: a file that lost its beginning must not pass for a registry.
        if (headerSeen && (line.empty() || line.front() == '#')) continue;

        std::string reason;
        bool ok = true;
        if (!headerSeen) {
            headerSeen = line == kHeader;
            if (!headerSeen) reason = kMissingHeader;
            ok = headerSeen;
        } else {
            CLineReader reader(line);
            std::string_view word;
            if (!reader.Word(word)) {
                ok = false;
                reason = "malformed line";
            } else if (word == "key") {
                ok = ParseKeyLine(reader, root, current, reason);
            } else if (word == "value") {
                ok = ParseValueLine(reader, current, reason);
            } else {
                ok = false;
                reason = "unknown record";
            }
        }
        if (!ok) {
            // A failure discards what was read so far, so the caller never gets half a registry.
            root = CKey{};
            error.line = lineNumber;
            error.reason = reason;
            return false;
        }
    }
    // Reached without a header only when the text is empty, since any other first line is judged
    // inside the loop.
    if (!headerSeen) {
        error.line = 1;
        error.reason = kMissingHeader;
        return false;
    }
    return true;
}

bool SerializeRegistryText(const CKey& root, std::string& text) {
    text.assign(kHeader);
    text.push_back('\n');
    // The parser refuses values before the first key line, so the root's own values need an
    // explicit line with an empty path; without values the line is left out.
    if (!root.Values().empty()) {
        text += "key \"\"\n";
        for (const Value& value : root.Values()) {
            if (!AppendValue(value, text)) return false;
        }
    }
    // A false result leaves text partly written, so callers must not use it then.
    return AppendKey(root, std::wstring(), text);
}

}  // namespace tarn::win32::registry
