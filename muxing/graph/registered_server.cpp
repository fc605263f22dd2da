/*
 * Finds which module file the registry names for the multiplexer's class, describes and compares
 * such files, and removes a registration by its path. Lookups go two ways: through the registry
 * API, or through a reader that is handed the registry trees and searches them itself. Both build
 * their key from ClassKeyName. Removal repeats the API lookup inside a transaction, takes away the
 * filter data, then the class key, and commits last.
 */
#include "muxing/graph/registered_server.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "muxing/graph/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "platform/dshow/filter_mapper.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_key_holder.h"
#include "platform/win32/registry_store.h"
#include "platform/win32/registry_transaction.h"
#include "platform/win32/version_record.h"
#include "platform/win32/wide_text.h"
#include "server/mpeg1mux_clsid.h"

namespace tarn::tarnmux {

namespace {

std::string ClassKeyName() {
    char szClsid[kGuidStringChars];
    tarn::com::GuidToString(CLSID_TarnMpeg1Mux, szClsid);
    return std::string("CLSID\\") + szClsid;
}

// ERROR_FILE_NOT_FOUND (2), for example, becomes 0x80070002, the form UnregisterFilterData
// compares with.
HRESULT FromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT UnregisterFilterData() {
    // S_FALSE (already initialized on this thread) also counts as success and needs its own
    // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be balanced by one.
    const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TComRef<IFilterMapper2> pMapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, pMapper.OutVoid());
    if (SUCCEEDED(hr)) hr = pMapper->UnregisterFilter(nullptr, nullptr, CLSID_TarnMpeg1Mux);
    // The mapper has to be released while COM is still up; left to the destructor, its release
    // would come after CoUninitialize.
    pMapper.Reset();
    if (SUCCEEDED(hrInit)) CoUninitialize();
    // Filter data that is already gone counts as removed, so a partly removed registration can
    // still be finished.
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

// The default value of the class's InprocServer32 key in each tree.
class CServerPathReader final : public tarn::win32::registry::CRegistryReader {
public:
    DWORD Read(tarn::win32::registry::RegistryLayers& layers) override {
        if (layers.writableStatus == ERROR_SUCCESS) m_Found.writable = PathIn(layers.writable);
        if (layers.hasMachine && layers.machineStatus == ERROR_SUCCESS) {
            m_Found.machine = PathIn(layers.machine);
        }
        // A tree that could not be read shows only as an empty path, so one bad tree does not hide
        // the other's answer.
        return ERROR_SUCCESS;
    }
    const SERVER_REGISTRATIONS& Found() const { return m_Found; }

private:
    static std::string PathIn(tarn::win32::registry::CKey& root) {
        std::wstring key;
        std::vector<std::wstring> components;
        std::string path;
        if (!tarn::win32::Utf8ToWide(ClassKeyName() + "\\InprocServer32", key) ||
            !tarn::win32::registry::SplitPath(key, components)) {
            return path;
        }
        tarn::win32::registry::CKey* pServer = tarn::win32::registry::FindKey(root, components);
        const tarn::win32::registry::Value* pValue =
            pServer != nullptr ? pServer->FindValue(L"") : nullptr;
        // Only a plain string counts; a failed conversion may leave partial text, hence the clear.
        if (pValue == nullptr || pValue->type != tarn::win32::registry::kRegSz ||
            !tarn::win32::WideToUtf8(pValue->text, path)) {
            path.clear();
        }
        return path;
    }

    SERVER_REGISTRATIONS m_Found;
};

}  // namespace

SERVER_REGISTRATIONS ReadServerRegistrations() {
    CServerPathReader reader;
    try {
        tarn::win32::registry::ReadRegistry(reader);
    } catch (const std::bad_alloc&) {
        // Drops whatever was read before memory ran out, rather than return one tree's path
        // without the other's.
        return {};
    }
    return reader.Found();
}

std::string RegisteredServerPath() {
    const std::string key = ClassKeyName() + "\\InprocServer32";
    CRegKeyHolder server;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, server.Address()) !=
        ERROR_SUCCESS) {
        return std::string();
    }
    DWORD dwType = REG_NONE;
    DWORD cbData = 0;
    // The first call only asks for type and size. The size includes the terminating NUL, so 1
    // means an empty string.
    if (RegQueryValueExA(server.Get(), nullptr, nullptr, &dwType, nullptr, &cbData) !=
            ERROR_SUCCESS ||
        dwType != REG_SZ || cbData <= 1) {
        return std::string();
    }
    std::string path(cbData, '\0');
    if (RegQueryValueExA(server.Get(), nullptr, nullptr, &dwType,
                         reinterpret_cast<BYTE*>(path.data()), &cbData) != ERROR_SUCCESS) {
        return std::string();
    }
    // Uses the size the second call reported and drops the NUL: "/a.so" stored as 6 bytes gives 5
    // characters.
    path.resize(cbData == 0 ? 0 : cbData - 1);
    return path;
}

std::string MachineServerPath() {
    // Must be a named object: it lasts until the result is built, while a temporary would end
    // before the lookup.
    const tarn::win32::CThreadRegistryScope machine(tarn::win32::RegistryScope::Machine);
    return RegisteredServerPath();
}

std::string FileVersionText(const std::string& path) {
    DWORD dwHandle = 0;
    const DWORD cbInfo = GetFileVersionInfoSizeA(path.c_str(), &dwHandle);
    if (cbInfo == 0) return std::string();
    std::unique_ptr<BYTE[]> pInfo(new (std::nothrow) BYTE[cbInfo]);
    LPVOID pValue = nullptr;
    UINT cbValue = 0;
    // pValue points into pInfo's buffer, so the buffer must outlive every use of pFixed.
    if (!pInfo || !GetFileVersionInfoA(path.c_str(), dwHandle, cbInfo, pInfo.get()) ||
        !VerQueryValueA(pInfo.get(), "\\", &pValue, &cbValue) ||
        cbValue < sizeof(VS_FIXEDFILEINFO)) {
        return std::string();
    }
    const auto* pFixed = static_cast<const VS_FIXEDFILEINFO*>(pValue);
    char szVersion[48];
    std::snprintf(szVersion, sizeof szVersion, "%u.%u.%u.%u", pFixed->dwFileVersionMS >> 16,
                  pFixed->dwFileVersionMS & 0xFFFF, pFixed->dwFileVersionLS >> 16,
                  pFixed->dwFileVersionLS & 0xFFFF);
    return szVersion;
}

bool IsSameExistingFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    // stat follows symbolic links, so a link and its target match; a missing file matches nothing,
    // not even its own name.
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

HRESULT RemoveRegistrationOf(const std::string& path) {
    tarn::win32::CRegistryTransaction transaction;
    if (transaction.Status() != ERROR_SUCCESS) return FromStatus(transaction.Status());
    // The file is gone, so names are compared as written, with "." and ".." taken out.
    const auto normal = [](const std::string& name) {
        return std::filesystem::path(name).lexically_normal();
    };
    const std::string registered = RegisteredServerPath();
    // The empty test keeps an empty path from matching an absent registration. "/opt/x/../a.so"
    // matches "/opt/a.so", but a relative name does not match an absolute one.
    if (registered.empty() || normal(registered) != normal(path)) return S_FALSE;
    HRESULT hr = UnregisterFilterData();
    if (SUCCEEDED(hr)) {
        const LSTATUS status = RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKeyName().c_str());
        hr = status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
    }
    // Reached with success only when both removals worked; otherwise nothing is committed.
    if (SUCCEEDED(hr)) hr = FromStatus(transaction.Commit());
    return hr;
}

}  // namespace tarn::tarnmux
