/*
 * Carries out the Reg* calls on a tree of keys that the registry store supplies. An "A" call first
 * converts its name to wide text; then both variants share a guarded function that catches running
 * out of memory and an unguarded one that checks the arguments. The latter turns handle and subkey
 * into a path from the root and gives a small change or reader object to UpdateRegistry or
 * ReadRegistry, which hands it the keys to work on. The table of open handles is the only state
 * kept here. It holds paths, not keys, so a key is looked up again on each use and may be gone by
 * then.
 */
#include "platform/win32/registry.h"

#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win32/registry_store.h"
#include "platform/win32/wide_text.h"

namespace {

using tarn::win32::registry::CKey;
using tarn::win32::registry::Value;
using KeyPath = std::vector<std::wstring>;

// An open key: the path of the key it names. The key itself may be deleted meanwhile.
struct OpenKey {
    // Names from the root down; the empty path is the root itself. As only names are kept, a
    // handle whose key was deleted works again once a key is created at the same path.
    KeyPath path;
};

// Open keys of the process, so that a stale or foreign HKEY is refused instead of followed.
class COpenKeyTable {
public:
    // A function-local static is built on first use, and only once even when several threads get
    // here together.
    static COpenKeyTable& Instance() {
        static COpenKeyTable table;
        return table;
    }
    // Returns false if the address is already in the table. A key must be added before its address
    // is given out as an HKEY, or Lookup would refuse it.
    bool Add(OpenKey* key) {
        std::lock_guard lock(m_Mutex);
        return m_Keys.insert(key).second;
    }
    // Erasing under the lock picks one winner: when two threads close the same handle, only the
    // one that gets true may delete the OpenKey.
    bool Remove(OpenKey* key) {
        std::lock_guard lock(m_Mutex);
        return m_Keys.erase(key) != 0;
    }
    // Gives the path of the key behind a handle, or false for a handle that is not open.
    bool Lookup(HKEY handle, KeyPath& path) {
        // The predefined root is a constant and not an address, so it is never in the table and is
        // answered before the search.
        if (handle == HKEY_CLASSES_ROOT) {
            path.clear();
            return true;
        }
        std::lock_guard lock(m_Mutex);
        // The cast pointer is only compared with the pointers in the set until it is found there;
        // a stale handle is refused before anything is read through it.
        auto* key = reinterpret_cast<OpenKey*>(handle);
        if (m_Keys.count(key) == 0) return false;
        // The path is copied while the lock is held, because RegCloseKey on another thread may
        // delete the OpenKey as soon as the lock is free.
        path = key->path;
        return true;
    }

private:
    // Guards m_Keys and with it the life of the open keys: RegCloseKey deletes one only after
    // Remove has taken it out under this lock.
    std::mutex m_Mutex;
    std::unordered_set<OpenKey*> m_Keys;
};

// Reports running out of memory in the standard containers as a Win32 error instead of an
// exception escaping into C-style callers.
template <class Call>
LSTATUS WithoutExceptions(Call call) {
    // Guards may nest: an "A" call has one around its name conversion, and the wide function it
    // then calls has its own.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Joins the handle's path and subKey into a full path from the root. It does not look whether the
// key exists; the change or reader that gets the path finds that out. The path is meaningful only
// on ERROR_SUCCESS.
LSTATUS Resolve(HKEY key, const wchar_t* subKey, KeyPath& path) {
    if (!COpenKeyTable::Instance().Lookup(key, path)) return ERROR_INVALID_HANDLE;
    // A null subkey means the key of the handle itself. The value calls depend on this and pass
    // null on purpose.
    if (subKey == nullptr) return ERROR_SUCCESS;
    KeyPath relative;
    if (!tarn::win32::registry::SplitPath(subKey, relative)) return ERROR_INVALID_PARAMETER;
    // The limit applies to the joined path, not to the new part alone: a handle three levels deep
    // with the subkey a\b counts as 5 against kMaxDepth.
    if (path.size() + relative.size() > tarn::win32::registry::kMaxDepth) {
        return ERROR_INVALID_PARAMETER;
    }
    path.insert(path.end(), relative.begin(), relative.end());
    return ERROR_SUCCESS;
}

// The handle is the address of a heap OpenKey that stays alive until RegCloseKey deletes it. The
// result is written last, so the caller sees a handle only once it is in the table.
LSTATUS HandOut(KeyPath path, PHKEY result) {
    auto* key = new (std::nothrow) OpenKey;
    if (key == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    key->path = std::move(path);
    if (!COpenKeyTable::Instance().Add(key)) {
        delete key;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *result = reinterpret_cast<HKEY>(key);
    return ERROR_SUCCESS;
}

// Converts an "A" call's UTF-8 name; a null name stays null.
class CWideName {
public:
    // Valid() must be asked before Get(): after a failed conversion the text is not usable. A null
    // name counts as valid, since null and empty names mean different things to some calls.
    explicit CWideName(const char* name) : m_Null(name == nullptr) {
        m_Valid = m_Null || tarn::win32::Utf8ToWide(name, m_Text);
    }
    bool Valid() const { return m_Valid; }
    // The pointer belongs to this object, so the object has to outlive the call that uses the
    // name.
    const wchar_t* Get() const { return m_Null ? nullptr : m_Text.c_str(); }

private:
    std::wstring m_Text;
    bool m_Null;
    bool m_Valid = false;
};

// Makes sure that the key at the path exists and remembers whether it had to be created, which
// becomes the caller's disposition.
class CCreateKeyChange final : public tarn::win32::registry::CRegistryChange {
public:
    explicit CCreateKeyChange(const KeyPath& path) : m_Path(path) {}
    DWORD Apply(CKey& root, bool& modified) override {
        // Looking first leaves modified untouched when the key is already there, so opening an
        // existing key does not count as a change.
        if (tarn::win32::registry::FindKey(root, m_Path) != nullptr) return ERROR_SUCCESS;
        bool created = false;
        if (tarn::win32::registry::CreateKey(root, m_Path, &created) == nullptr) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        modified = m_Created = true;
        return ERROR_SUCCESS;
    }
    bool Created() const { return m_Created; }

private:
    // Held by reference, as in the other change and reader classes here: the caller's KeyPath must
    // outlive the object and stay unmoved until the update or read has returned.
    const KeyPath& m_Path;
    bool m_Created = false;
};

// Adds a value to an existing key or replaces the one that FindValue matches to its name, type and
// data together.
class CSetValueChange final : public tarn::win32::registry::CRegistryChange {
public:
    CSetValueChange(const KeyPath& path, Value value) : m_Path(path), m_Value(std::move(value)) {}
    DWORD Apply(CKey& root, bool& modified) override {
        CKey* key = tarn::win32::registry::FindKey(root, m_Path);
        // The key is not created on the way: a handle whose key is no longer in the tree gets this
        // error.
        if (key == nullptr) return ERROR_KEY_DELETED;
        Value* existing = key->FindValue(m_Value.name);
        if (existing != nullptr) {
            // The stored name keeps its original spelling.
            m_Value.name = existing->name;
            *existing = m_Value;
        } else {
            key->AddValue(m_Value);
        }
        modified = true;
        return ERROR_SUCCESS;
    }

private:
    const KeyPath& m_Path;
    Value m_Value;
};

// Removes one value by name. A missing key and a missing value give different errors, and modified
// is set only after a removal.
class CDeleteValueChange final : public tarn::win32::registry::CRegistryChange {
public:
    CDeleteValueChange(const KeyPath& path, const wchar_t* name) : m_Path(path), m_Name(name) {}
    DWORD Apply(CKey& root, bool& modified) override {
        CKey* key = tarn::win32::registry::FindKey(root, m_Path);
        if (key == nullptr) return ERROR_KEY_DELETED;
        if (!key->RemoveValue(m_Name)) return ERROR_FILE_NOT_FOUND;
        modified = true;
        return ERROR_SUCCESS;
    }

private:
    const KeyPath& m_Path;
    // Not copied, so the string must live until UpdateRegistry returns. The caller replaces a null
    // name with an empty string.
    const wchar_t* m_Name;
};

// Serves RegDeleteKey and RegDeleteTree. The tests run in a fixed order: a missing key first, then
// subkeys that forbid a plain delete, then emptying, and last the ban on removing the root.
class CDeleteKeyChange final : public tarn::win32::registry::CRegistryChange {
public:
    CDeleteKeyChange(const KeyPath& path, bool wholeTree, bool keepKey)
        : m_Path(path), m_WholeTree(wholeTree), m_KeepKey(keepKey) {}
    DWORD Apply(CKey& root, bool& modified) override {
        CKey* key = tarn::win32::registry::FindKey(root, m_Path);
        if (key == nullptr) return ERROR_FILE_NOT_FOUND;
        // Only subkeys block a plain delete; a key that still has values is deleted along with
        // them.
        if (!m_WholeTree && !key->Subkeys().empty()) return ERROR_ACCESS_DENIED;
        // Comes before the test for the root, so the root can be emptied although it cannot be
        // removed.
        if (m_KeepKey) {
            key->Clear();
        } else if (m_Path.empty()) {
            return ERROR_ACCESS_DENIED;  // the root itself cannot go
        } else {
            tarn::win32::registry::RemoveKey(root, m_Path);
        }
        modified = true;
        return ERROR_SUCCESS;
    }

private:
    const KeyPath& m_Path;
    const bool m_WholeTree;
    const bool m_KeepKey;
};

// Checks the caller's raw data and converts it into a Value. On false, status holds the error and
// the value may be half filled, so it must not be stored.
bool MakeValue(const wchar_t* name, DWORD type, const BYTE* data, DWORD dataBytes, bool wide,
               Value& value, LSTATUS& status) {
    status = ERROR_SUCCESS;
    value.name = name == nullptr ? std::wstring() : std::wstring(name);
    value.type = type;
    // Null data is allowed only with a length of 0. The cases below rely on this when they read
    // from data without testing it again.
    if (value.name.size() > tarn::win32::registry::kMaxValueNameChars ||
        dataBytes > tarn::win32::registry::kMaxDataBytes || (data == nullptr && dataBytes != 0)) {
        status = ERROR_INVALID_PARAMETER;
        return false;
    }
    switch (type) {
        case REG_SZ:
            if (wide) {
                const auto* chars = reinterpret_cast<const wchar_t*>(data);
                size_t count = dataBytes / sizeof(wchar_t);
                // The text ends at the first NUL or at the end of the data, so a terminator is
                // optional and anything after it is dropped. Bytes that do not fill a character
                // are ignored: with a four-byte wchar_t, 10 bytes are at most 2 characters.
                count = chars == nullptr ? 0 : wcsnlen(chars, count);
                value.text.assign(chars == nullptr ? L"" : chars, count);
                for (wchar_t c : value.text) {
                    // Values above 0x10FFFF and the surrogates 0xD800 to 0xDFFF are not characters
                    // and have no UTF-8 form, so they are refused before they can be stored.
                    if (static_cast<uint32_t>(c) > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                        status = ERROR_INVALID_PARAMETER;
                        return false;
                    }
                }
            } else {
                const auto* chars = reinterpret_cast<const char*>(data);
                // The same rule as for wide text, counted in bytes: the six bytes of "ab", NUL,
                // "cd", NUL are stored as "ab".
                const size_t count = chars == nullptr ? 0 : strnlen(chars, dataBytes);
                if (!tarn::win32::Utf8ToWide(std::string_view(chars == nullptr ? "" : chars, count),
                                             value.text)) {
                    status = ERROR_INVALID_PARAMETER;
                    return false;
                }
            }
            return true;
        case REG_DWORD:
            // The exact length also rules out null data, because null with a length other than 0
            // was refused above.
            if (dataBytes != sizeof(DWORD)) {
                status = ERROR_INVALID_PARAMETER;
                return false;
            }
            // Copied bytewise, since the caller's buffer need not be aligned for a DWORD.
            std::memcpy(&value.number, data, sizeof(DWORD));
            return true;
        case REG_BINARY:
            // Empty binary data is valid and leaves bytes empty.
            if (dataBytes != 0) value.bytes.assign(data, data + dataBytes);
            return true;
        default:
            status = ERROR_NOT_SUPPORTED;
            return false;
    }
}

// The size protocol shared by all value types. The needed size is reported even when nothing is
// copied: for 5 bytes and room for 3, dataBytes becomes 5, the buffer stays untouched and the
// result is ERROR_MORE_DATA.
LSTATUS CopyOut(const void* source, DWORD size, LPBYTE data, LPDWORD dataBytes) {
    // Without a size pointer the call can only ask whether the value exists and what type it has;
    // a buffer of unknown size is refused.
    if (dataBytes == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    // The room must be read before the same variable is overwritten with the needed size.
    const DWORD room = *dataBytes;
    *dataBytes = size;
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;
    if (size != 0) std::memcpy(data, source, size);
    return ERROR_SUCCESS;
}

LSTATUS CreateKeyWideUnguarded(HKEY key, const wchar_t* subKey, DWORD reserved, PHKEY result,
                               LPDWORD disposition) {
    // Unlike opening, creating needs a subkey, which is tested below once the result has been
    // cleared. From there on a failing call leaves a null handle behind.
    if (result == nullptr || reserved != 0) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    KeyPath path;
    LSTATUS status = Resolve(key, subKey, path);
    if (status != ERROR_SUCCESS) return status;
    CCreateKeyChange change(path);
    status = static_cast<LSTATUS>(tarn::win32::registry::UpdateRegistry(change));
    if (status != ERROR_SUCCESS) return status;
    if (disposition != nullptr) {
        *disposition = change.Created() ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    // The path may be moved away only now: the change refers to it and has finished its work.
    return HandOut(std::move(path), result);
}

// Whether a key exists where reads look for it.
class CKeyLookup final : public tarn::win32::registry::CRegistryReader {
public:
    explicit CKeyLookup(const KeyPath& path) : m_Path(path) {}
    DWORD Read(tarn::win32::registry::RegistryLayers& layers) override {
        CKey* key = nullptr;
        // The key itself is not needed; the status of the search is the whole answer.
        return layers.Find(m_Path, key);
    }

private:
    const KeyPath& m_Path;
};

// A null subKey is accepted and gives a second, independent handle to the same key, which needs
// its own RegCloseKey.
LSTATUS OpenKeyWideUnguarded(HKEY key, const wchar_t* subKey, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyPath path;
    LSTATUS status = Resolve(key, subKey, path);
    if (status != ERROR_SUCCESS) return status;
    CKeyLookup lookup(path);
    status = static_cast<LSTATUS>(tarn::win32::registry::ReadRegistry(lookup));
    if (status != ERROR_SUCCESS) return status;
    return HandOut(std::move(path), result);
}

// The value is built and checked before UpdateRegistry is called, so bad data is refused without
// touching the registry. The name is always wide here; wideData speaks of the REG_SZ data alone.
LSTATUS SetValueWideUnguarded(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataBytes, bool wideData) {
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    KeyPath path;
    LSTATUS status = Resolve(key, nullptr, path);
    if (status != ERROR_SUCCESS) return status;
    Value value;
    if (!MakeValue(valueName, type, data, dataBytes, wideData, value, status)) return status;
    CSetValueChange change(path, std::move(value));
    return static_cast<LSTATUS>(tarn::win32::registry::UpdateRegistry(change));
}

// The type is stored before the size is checked, so a caller whose buffer is too small still
// learns it.
LSTATUS CopyValueOut(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataBytes,
                     bool wideData) {
    if (type != nullptr) *type = value.type;
    switch (value.type) {
        case REG_SZ:
            if (wideData) {
                // The size includes the terminating NUL, which c_str() guarantees: "ab" takes 12
                // bytes with a four-byte wchar_t, and 3 bytes as UTF-8 in the branch below.
                return CopyOut(value.text.c_str(),
                               static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)), data,
                               dataBytes);
            } else {
                std::string utf8;
                if (!tarn::win32::WideToUtf8(value.text, utf8)) return ERROR_INVALID_DATA;
                return CopyOut(utf8.c_str(), static_cast<DWORD>(utf8.size() + 1), data, dataBytes);
            }
        case REG_DWORD:
            return CopyOut(&value.number, sizeof(DWORD), data, dataBytes);
        default:
            return CopyOut(value.bytes.data(), static_cast<DWORD>(value.bytes.size()), data,
                           dataBytes);
    }
}

// A value of the key where reads find it, copied out as RegQueryValueEx does.
class CValueQuery final : public tarn::win32::registry::CRegistryReader {
public:
    CValueQuery(const KeyPath& path, const wchar_t* name, LPDWORD type, LPBYTE data,
               LPDWORD dataBytes, bool wideData)
        : m_Path(path), m_Name(name), m_Type(type), m_Data(data), m_DataBytes(dataBytes),
          m_WideData(wideData) {}
    DWORD Read(tarn::win32::registry::RegistryLayers& layers) override {
        CKey* key = nullptr;
        const DWORD status = layers.Find(m_Path, key);
        // The missing key gets an error of its own, because ERROR_FILE_NOT_FOUND is used below for
        // a value that does not exist.
        if (status == ERROR_FILE_NOT_FOUND) return ERROR_KEY_DELETED;
        if (status != ERROR_SUCCESS) return status;
        const Value* value = key->FindValue(m_Name);
        if (value == nullptr) return ERROR_FILE_NOT_FOUND;
        // The data is copied out while the layers are still at hand, so no pointer into them has
        // to survive the read.
        return static_cast<DWORD>(CopyValueOut(*value, m_Type, m_Data, m_DataBytes, m_WideData));
    }

private:
    const KeyPath& m_Path;
    const wchar_t* m_Name;
    LPDWORD m_Type;
    LPBYTE m_Data;
    LPDWORD m_DataBytes;
    bool m_WideData;
};

LSTATUS QueryValueWideUnguarded(HKEY key, const wchar_t* valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataBytes, bool wideData) {
    // Here reserved is a pointer that must be null, where the creating and setting calls take a
    // number that must be 0.
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    KeyPath path;
    const LSTATUS status = Resolve(key, nullptr, path);
    if (status != ERROR_SUCCESS) return status;
    CValueQuery query(path, valueName == nullptr ? L"" : valueName, type, data, dataBytes,
                     wideData);
    return static_cast<LSTATUS>(tarn::win32::registry::ReadRegistry(query));
}

LSTATUS DeleteValueWideUnguarded(HKEY key, const wchar_t* valueName) {
    KeyPath path;
    LSTATUS status = Resolve(key, nullptr, path);
    if (status != ERROR_SUCCESS) return status;
    CDeleteValueChange change(path, valueName == nullptr ? L"" : valueName);
    return static_cast<LSTATUS>(tarn::win32::registry::UpdateRegistry(change));
}

LSTATUS DeleteKeyWideUnguarded(HKEY key, const wchar_t* subKey, bool wholeTree) {
    // A null subkey would resolve to the handle's own key, so a plain delete refuses it instead of
    // deleting that key.
    if (!wholeTree && subKey == nullptr) return ERROR_INVALID_PARAMETER;
    KeyPath path;
    LSTATUS status = Resolve(key, subKey, path);
    if (status != ERROR_SUCCESS) return status;
    // Only a tree delete without a subkey keeps the key: the handle's own key is emptied, while a
    // named subkey goes together with its contents.
    const bool keepKey = wholeTree && subKey == nullptr;
    CDeleteKeyChange change(path, wholeTree, keepKey);
    return static_cast<LSTATUS>(tarn::win32::registry::UpdateRegistry(change));
}

LSTATUS CreateKeyWide(HKEY key, const wchar_t* subKey, DWORD reserved, PHKEY result,
                      LPDWORD disposition) {
    return WithoutExceptions(
        [&] { return CreateKeyWideUnguarded(key, subKey, reserved, result, disposition); });
}

LSTATUS OpenKeyWide(HKEY key, const wchar_t* subKey, PHKEY result) {
    return WithoutExceptions([&] { return OpenKeyWideUnguarded(key, subKey, result); });
}

LSTATUS SetValueWide(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type,
                     const BYTE* data, DWORD dataBytes, bool wideData) {
    return WithoutExceptions([&] {
        return SetValueWideUnguarded(key, valueName, reserved, type, data, dataBytes, wideData);
    });
}

LSTATUS QueryValueWide(HKEY key, const wchar_t* valueName, LPDWORD reserved, LPDWORD type,
                       LPBYTE data, LPDWORD dataBytes, bool wideData) {
    return WithoutExceptions([&] {
        return QueryValueWideUnguarded(key, valueName, reserved, type, data, dataBytes, wideData);
    });
}

LSTATUS DeleteValueWide(HKEY key, const wchar_t* valueName) {
    return WithoutExceptions([&] { return DeleteValueWideUnguarded(key, valueName); });
}

LSTATUS DeleteKeyWide(HKEY key, const wchar_t* subKey, bool wholeTree) {
    return WithoutExceptions([&] { return DeleteKeyWideUnguarded(key, subKey, wholeTree); });
}

}  // namespace

// Class, options, access and security are ignored. An open key stores no access rights, so the
// access asked for does not limit what the handle can do.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD, REGSAM,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    return CreateKeyWide(key, subKey, reserved, result, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD, REGSAM,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    // The stated return type lets the error constant and the inner call's LSTATUS differ in type,
    // which a deduced one would not allow.
    return WithoutExceptions([&]() -> LSTATUS {
        const CWideName name(subKey);
        if (!name.Valid()) return ERROR_INVALID_PARAMETER;
        return CreateKeyWide(key, name.Get(), reserved, result, disposition);
    });
}

// Options and access are ignored, as in RegCreateKeyExW.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    return OpenKeyWide(key, subKey, result);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    return WithoutExceptions([&]() -> LSTATUS {
        const CWideName name(subKey);
        if (!name.Valid()) return ERROR_INVALID_PARAMETER;
        return OpenKeyWide(key, name.Get(), result);
    });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataBytes) {
    return SetValueWide(key, valueName, reserved, type, data, dataBytes, true);
}

// Only the name is converted here. The data goes on as raw bytes, because whether it is text
// depends on the type, which MakeValue examines.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataBytes) {
    return WithoutExceptions([&]() -> LSTATUS {
        const CWideName name(valueName);
        if (!name.Valid()) return ERROR_INVALID_PARAMETER;
        return SetValueWide(key, name.Get(), reserved, type, data, dataBytes, false);
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes) {
    return QueryValueWide(key, valueName, reserved, type, data, dataBytes, true);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes) {
    return WithoutExceptions([&]() -> LSTATUS {
        const CWideName name(valueName);
        if (!name.Valid()) return ERROR_INVALID_PARAMETER;
        return QueryValueWide(key, name.Get(), reserved, type, data, dataBytes, false);
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) { return DeleteValueWide(key, valueName); }

// A null name stays null through the conversion and then stands for the value with the empty name.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    return WithoutExceptions([&]() -> LSTATUS {
        const CWideName name(valueName);
        if (!name.Valid()) return ERROR_INVALID_PARAMETER;
        return DeleteValueWide(key, name.Get());
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKeyWide(key, subKey, false); }

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    return WithoutExceptions([&]() -> LSTATUS {
        const CWideName name(subKey);
        if (!name.Valid()) return ERROR_INVALID_PARAMETER;
        return DeleteKeyWide(key, name.Get(), false);
    });
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKeyWide(key, subKey, true); }

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    return WithoutExceptions([&]() -> LSTATUS {
        const CWideName name(subKey);
        if (!name.Valid()) return ERROR_INVALID_PARAMETER;
        return DeleteKeyWide(key, name.Get(), true);
    });
}

LSTATUS RegCloseKey(HKEY key) {
    // The root has no OpenKey behind it, so closing it succeeds and changes nothing; it can be
    // used again afterwards.
    if (key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    auto* open = reinterpret_cast<OpenKey*>(key);
    // Remove comes before delete, so no Lookup can find the key while it is being freed. Closing a
    // handle again gives ERROR_INVALID_HANDLE as long as its address is not in the table.
    if (!COpenKeyTable::Instance().Remove(open)) return ERROR_INVALID_HANDLE;
    delete open;
    return ERROR_SUCCESS;
}
