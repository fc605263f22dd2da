// The COM server module under test: the built file, copies of it with other version records,
// and a loaded module's entry points.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/com/unknown.h"
#include "platform/win32/module.h"
#include "platform/win32/version_record.h"

namespace server_test {

// {A3ADE547-B67E-4B97-B804-32C7BEA85814}
inline constexpr CLSID kMuxClsid = {
    0xA3ADE547, 0xB67E, 0x4B97, {0xB8, 0x04, 0x32, 0xC7, 0xBE, 0xA8, 0x58, 0x14}};
inline constexpr char kMuxClsidText[] = "{A3ADE547-B67E-4B97-B804-32C7BEA85814}";
inline constexpr wchar_t kMuxName[] = L"Tarn MPEG1 Multiplexer (2.0)";

inline std::string BuiltModulePath() {
    return std::filesystem::canonical(TARN_MPEG1MUX_PATH).string();
}

// Copies the built module to path (making its directory) and gives the copy the version
// a.b.c.d. False when either step fails.
inline bool CopyModuleWithVersion(const std::string& path, WORD a, WORD b, WORD c, WORD d) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (!std::filesystem::copy_file(BuiltModulePath(), path,
                                    std::filesystem::copy_options::overwrite_existing, error)) {
        return false;
    }
    return tarn::win32::WriteFileVersion(path.c_str(), MAKELONG(b, a), MAKELONG(d, c)) != FALSE;
}

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using EntryFunction = HRESULT (*)();

// One module loaded by path for the life of the object.
class CLoadedServer {
public:
    explicit CLoadedServer(const std::string& path) : m_hModule(LoadLibraryA(path.c_str())) {
        EXPECT_NE(m_hModule, nullptr) << path;
        if (m_hModule == nullptr) return;
        m_pGetClassObject = reinterpret_cast<GetClassObjectFunction>(
            GetProcAddress(m_hModule, "DllGetClassObject"));
        m_pCanUnloadNow =
            reinterpret_cast<EntryFunction>(GetProcAddress(m_hModule, "DllCanUnloadNow"));
        m_pRegister =
            reinterpret_cast<EntryFunction>(GetProcAddress(m_hModule, "DllRegisterServer"));
        m_pUnregister =
            reinterpret_cast<EntryFunction>(GetProcAddress(m_hModule, "DllUnregisterServer"));
        EXPECT_TRUE(m_pGetClassObject && m_pCanUnloadNow && m_pRegister && m_pUnregister);
    }
    ~CLoadedServer() {
        if (m_hModule != nullptr) FreeLibrary(m_hModule);
    }
    CLoadedServer(const CLoadedServer&) = delete;
    CLoadedServer& operator=(const CLoadedServer&) = delete;

    bool Loaded() const { return m_pUnregister != nullptr; }
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const {
        return m_pGetClassObject(clsid, riid, ppv);
    }
    HRESULT CanUnloadNow() const { return m_pCanUnloadNow(); }
    HRESULT Register() const { return m_pRegister(); }
    HRESULT Unregister() const { return m_pUnregister(); }

private:
    HMODULE m_hModule;
    GetClassObjectFunction m_pGetClassObject = nullptr;
    EntryFunction m_pCanUnloadNow = nullptr;
    EntryFunction m_pRegister = nullptr;
    EntryFunction m_pUnregister = nullptr;
};

}  // namespace server_test
