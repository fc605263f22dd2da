// The registry entries of the multiplexer's registration, read back through the registry API.
#pragma once

#include <string>

#include "platform/win32/registry.h"
#include "server_module.h"

namespace server_test {

inline const std::string kClassKey = std::string("CLSID\\") + kMuxClsidText;
inline const std::string kServerKey = kClassKey + "\\InprocServer32";
inline const std::string kFilterKey =
    std::string("CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\") + kMuxClsidText;

inline bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// A REG_SZ value in UTF-8, or a marker saying why there is none.
inline std::string Text(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return "<no key>";
    }
    char text[4096] = {};
    DWORD cbText = sizeof text;
    DWORD dwType = 0;
    const LSTATUS status =
        RegQueryValueExA(key, name, nullptr, &dwType, reinterpret_cast<BYTE*>(text), &cbText);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return "<no value>";
    return dwType == REG_SZ ? std::string(text) : "<not text>";
}

}  // namespace server_test
