#include "platform/win32/file_mapping.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/win32/last_error.h"

namespace {

constexpr uint64_t kMaxSectionBytes = uint64_t{1} << 32;

struct Section {
    std::string name;  // empty for an unnamed section
    uint64_t size = 0;
    BYTE* memory = nullptr;
    ~Section() { std::free(memory); }
};

// Every section of the process: named ones by name, and the open views.
class CSectionTable {
public:
    // Never destroyed: modules unloading at process exit still close their sections.
    static CSectionTable& Instance() {
        static CSectionTable* const table = new CSectionTable;
        return *table;
    }
    std::mutex m_Mutex;
    std::map<std::string, std::weak_ptr<Section>> m_Named;
    std::multimap<const void*, std::shared_ptr<Section>> m_Views;
};

class CSectionHandle final : public tarn::win32::CHandleObject {
public:
    explicit CSectionHandle(std::shared_ptr<Section> section) : m_Section(std::move(section)) {}
    ~CSectionHandle() override {
        auto& table = CSectionTable::Instance();
        std::lock_guard lock(table.m_Mutex);
        Release(table);
    }
    // The last reference drops the name, under the table lock so no lookup sees it half-gone.
    void Release(CSectionTable& table) {
        if (m_Section.use_count() == 1 && !m_Section->name.empty()) {
            table.m_Named.erase(m_Section->name);
        }
        m_Section.reset();
    }
    const std::shared_ptr<Section>& Get() const { return m_Section; }

private:
    std::shared_ptr<Section> m_Section;
};

HANDLE NewHandle(std::shared_ptr<Section> section) {
    auto* handle = new (std::nothrow) CSectionHandle(std::move(section));
    if (handle == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return tarn::win32::ToHandle(handle);
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if ((protect & (PAGE_READONLY | PAGE_READWRITE)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t size = (uint64_t{maximumSizeHigh} << 32) | maximumSizeLow;
    auto& table = CSectionTable::Instance();
    std::unique_lock lock(table.m_Mutex);
    if (name != nullptr) {
        auto it = table.m_Named.find(name);
        if (it != table.m_Named.end()) {
            if (auto existing = it->second.lock()) {
                lock.unlock();
                HANDLE handle = NewHandle(std::move(existing));
                if (handle != nullptr) SetLastError(ERROR_ALREADY_EXISTS);
                return handle;
            }
        }
    }
    if (size == 0 || size > kMaxSectionBytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto section = std::shared_ptr<Section>(new (std::nothrow) Section);
    if (section == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    section->size = size;
    section->memory = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(size)));
    if (section->memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (name != nullptr) {
        section->name = name;
        table.m_Named[section->name] = section;
    }
    auto* handle = new (std::nothrow) CSectionHandle(std::move(section));
    if (handle == nullptr) {
        if (name != nullptr) table.m_Named.erase(name);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return tarn::win32::ToHandle(handle);
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& table = CSectionTable::Instance();
    std::shared_ptr<Section> section;
    {
        std::lock_guard lock(table.m_Mutex);
        auto it = table.m_Named.find(name);
        if (it != table.m_Named.end()) section = it->second.lock();
    }
    if (section == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return NewHandle(std::move(section));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto* handle = tarn::win32::HandleAs<CSectionHandle>(mapping);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::shared_ptr<Section>& section = handle->Get();
    const uint64_t offset = (uint64_t{offsetHigh} << 32) | offsetLow;
    if (offset >= section->size || bytes > section->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* address = section->memory + offset;
    auto& table = CSectionTable::Instance();
    std::lock_guard lock(table.m_Mutex);
    table.m_Views.emplace(address, section);
    return address;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    auto& table = CSectionTable::Instance();
    std::shared_ptr<Section> section;
    std::lock_guard lock(table.m_Mutex);
    auto it = table.m_Views.find(address);
    if (it == table.m_Views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    section = std::move(it->second);
    table.m_Views.erase(it);
    if (section.use_count() == 1 && !section->name.empty()) table.m_Named.erase(section->name);
    return TRUE;
}
