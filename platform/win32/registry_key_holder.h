// Owns an open registry key and closes it when the holder goes out of scope.
#pragma once

#include "platform/win32/registry.h"

class CRegKeyHolder {
public:
    CRegKeyHolder() = default;
    ~CRegKeyHolder() {
        if (m_key != nullptr) RegCloseKey(m_key);
    }
    CRegKeyHolder(const CRegKeyHolder&) = delete;
    CRegKeyHolder& operator=(const CRegKeyHolder&) = delete;

    HKEY* Address() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};
