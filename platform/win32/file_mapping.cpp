/*
 * Emulates Win32 file mappings with zeroed heap blocks shared inside one process. Creating or
 * opening yields a SectionHandle that co-owns a reference-counted Section; mapping a view adds
 * another owner to the table, keyed by the view's address, so a view outlives the closed handle.
 * Names hold only weak references, and the last handle or view to go also removes the name. The
 * name and view maps share one mutex, and failures reach the caller through the thread's last
 * error.
 */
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
class SectionTable {
public:
    // Never destroyed: modules unloading at process exit still close their sections.
    static SectionTable& Instance() {
        static SectionTable* const table = new SectionTable;
        return *table;
    }
    std::mutex m_mutex;
    // Weak, so a name alone does not keep its section alive. An entry may have expired, so a
    // lookup must test what lock() returns.
    std::map<std::string, std::weak_ptr<Section>> m_named;
    // Mapping the same offset twice gives the same address twice, so duplicates are kept: one
    // entry for each UnmapViewOfFile still owed.
    std::multimap<const void*, std::shared_ptr<Section>> m_views;
};

class SectionHandle final : public tarn::win32::HandleObject {
public:
    explicit SectionHandle(std::shared_ptr<Section> section) : m_section(std::move(section)) {}
    // Takes the table lock, so a handle must not be deleted by code that already holds it: the
    // mutex is not recursive.
    ~SectionHandle() override {
        auto& table = SectionTable::Instance();
        std::lock_guard lock(table.m_mutex);
        Release(table);
    }
    // The last reference drops the name, under the table lock so no lookup sees it half-gone.
    void Release(SectionTable& table) {
        // A count of 1 means that no view or other handle owns the section. An empty pointer
        // counts 0, so its name is never read.
        if (m_section.use_count() == 1 && !m_section->name.empty()) {
            table.m_named.erase(m_section->name);
        }
        m_section.reset();
    }
    const std::shared_ptr<Section>& Get() const { return m_section; }

private:
    std::shared_ptr<Section> m_section;
};

HANDLE NewHandle(std::shared_ptr<Section> section) {
    auto* handle = new (std::nothrow) SectionHandle(std::move(section));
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
    // High 1 and low 0 give 4294967296, exactly the limit and accepted; high 1 and low 1 exceed
    // it. High is widened first because shifting a 32-bit value by 32 is undefined.
    const uint64_t size = (uint64_t{maximumSizeHigh} << 32) | maximumSizeLow;
    auto& table = SectionTable::Instance();
    std::unique_lock lock(table.m_mutex);
    if (name != nullptr) {
        auto it = table.m_named.find(name);
        if (it != table.m_named.end()) {
            if (auto existing = it->second.lock()) {
                lock.unlock();
                HANDLE handle = NewHandle(std::move(existing));
                if (handle != nullptr) SetLastError(ERROR_ALREADY_EXISTS);
                return handle;
            }
        }
    }
    // Checked only when no live section has the name, so a caller may pass size 0 to reach an
    // existing one.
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
        // Replaces an expired entry of the same name. The lock has been held since the lookup, so
        // two callers cannot both create the section.
        table.m_named[section->name] = section;
    }
    auto* handle = new (std::nothrow) SectionHandle(std::move(section));
    if (handle == nullptr) {
        if (name != nullptr) table.m_named.erase(name);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Cleared so that the caller can tell a new section from an existing one, which sets
    // ERROR_ALREADY_EXISTS.
    SetLastError(ERROR_SUCCESS);
    return tarn::win32::ToHandle(handle);
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& table = SectionTable::Instance();
    std::shared_ptr<Section> section;
    {
        std::lock_guard lock(table.m_mutex);
        auto it = table.m_named.find(name);
        if (it != table.m_named.end()) section = it->second.lock();
    }
    if (section == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return NewHandle(std::move(section));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto* handle = tarn::win32::HandleAs<SectionHandle>(mapping);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::shared_ptr<Section>& section = handle->Get();
    const uint64_t offset = (uint64_t{offsetHigh} << 32) | offsetLow;
    // The offset is tested first so that the subtraction cannot wrap. With size 4096 and offset
    // 1024, 3072 bytes fit and 3073 are refused; offset 4096 is refused even for 0 bytes.
    if (offset >= section->size || bytes > section->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* address = section->memory + offset;
    auto& table = SectionTable::Instance();
    std::lock_guard lock(table.m_mutex);
    table.m_views.emplace(address, section);
    return address;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    auto& table = SectionTable::Instance();
    // Declared before the lock, so it is destroyed after it: if this was the last owner, the
    // memory is freed with the table already unlocked.
    std::shared_ptr<Section> section;
    std::lock_guard lock(table.m_mutex);
    auto it = table.m_views.find(address);
    if (it == table.m_views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    section = std::move(it->second);
    table.m_views.erase(it);
    if (section.use_count() == 1 && !section->name.empty()) table.m_named.erase(section->name);
    return TRUE;
}
