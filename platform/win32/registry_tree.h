// The registry as a tree of keys in memory, and its text form on disk.
//
// File format (UTF-8, one record per line, '\n' line ends; the header line comes first, and
// after it blank lines and lines starting with '#' are ignored):
//     tarn-registry 1
//     key "CLSID\\{A3ADE547-B67E-4B97-B804-32C7BEA85814}"
//     value "" sz "Tarn MPEG1 Multiplexer (2.0)"
//     value "Merit" dword 0x00200000
//     value "FilterData" binary "0200000000002000"
// A key line names a key by its full path (components joined by '\', which is escaped inside
// the quotes like any backslash); the value lines after it belong to it. The path "" is the
// root. Ancestors of a key exist implicitly. Quoted text escapes '\\', '\"', '\n', '\r', '\t'
// and '\xHH' (any byte); a NUL character, malformed UTF-8 or any other deviation makes the
// whole file damaged, and nothing of it is used.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32/types.h"

namespace tarn::win32::registry {

constexpr DWORD kRegNone = 0;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;

// Bounds that keep a hostile file from exhausting the process.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
constexpr size_t kMaxDataBytes = 1u << 20;

struct Value {
    std::wstring name;
    DWORD type = kRegNone;
    std::wstring text;        // kRegSz
    DWORD number = 0;         // kRegDword
    std::vector<BYTE> bytes;  // kRegBinary
};

// A key with its values and subkeys, both indexed by name without regard to case, so that even
// a hostile file with many entries is read in linear time.
class CKey {
public:
    std::wstring name;

    const std::vector<Value>& Values() const { return m_Values; }
    const std::vector<std::unique_ptr<CKey>>& Subkeys() const { return m_Subkeys; }

    CKey* FindSubkey(std::wstring_view subkeyName);
    // The new subkey; its name must not be taken yet.
    CKey& AddSubkey(std::wstring_view subkeyName);
    bool RemoveSubkey(std::wstring_view subkeyName);

    Value* FindValue(std::wstring_view valueName);
    // The value's name must not be taken yet.
    void AddValue(Value value);
    bool RemoveValue(std::wstring_view valueName);

    // Removes every value and subkey.
    void Clear();

private:
    std::vector<Value> m_Values;
    std::unordered_map<std::wstring, size_t> m_ValueIndex;
    std::vector<std::unique_ptr<CKey>> m_Subkeys;
    std::unordered_map<std::wstring, CKey*> m_SubkeyIndex;
};

// Key and value names compare without regard to case.
bool NamesEqual(std::wstring_view a, std::wstring_view b);

// Splits "A\B\C" into its components. One leading backslash is tolerated; empty components,
// over-long names and paths deeper than kMaxDepth are not (false).
bool SplitPath(std::wstring_view path, std::vector<std::wstring>& components);

CKey* FindKey(CKey& root, const std::vector<std::wstring>& path);
// Creates the missing keys along the path; *created tells whether the last one is new.
// Null when the result would be deeper than kMaxDepth or memory ran out.
CKey* CreateKey(CKey& root, const std::vector<std::wstring>& path, bool* created);
// Removes the key at the path with everything below it; false when it does not exist.
bool RemoveKey(CKey& root, const std::vector<std::wstring>& path);

struct ParseError {
    size_t line = 0;
    std::string reason;
};

// Reads the text form into root (which is replaced). False with the line and the reason when
// the text is damaged; root is then empty.
bool ParseRegistryText(std::string_view text, CKey& root, ParseError& error);
// The text form of the tree; false only when a name or string cannot be written as UTF-8.
bool SerializeRegistryText(const CKey& root, std::string& text);

}  // namespace tarn::win32::registry
