// Owns an open registry key and closes it when the holder goes out of scope.
#pragma once

#include "platform/win32/registry.h"

class CRegKeyHolder {
public:
    CRegKeyHolder() = default;
    ~CRegKeyHolder() {
        if (m_Key != nullptr) RegCloseKey(m_Key);
    }
    CRegKeyHolder(const CRegKeyHolder&) = delete;
    CRegKeyHolder& operator=(const CRegKeyHolder&) = delete;

    HKEY* Address() { return &m_Key; }
    HKEY Get() const { return m_Key; }

private:
    HKEY m_Key = nullptr;
};
