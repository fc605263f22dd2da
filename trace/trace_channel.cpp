#include "trace/trace_channel.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/win32/file_mapping.h"
#include "platform/win32/handle_object.h"
#include "platform/win32/process.h"
#include "platform/win32/time.h"
#include "platform/win32/wide_path.h"
#include "trace/trace_writer.h"

namespace {

// Distinguishes this writer's sections from other users of the same file name.
constexpr int kSectionVersion = 322;
constexpr DWORD kSpinSleepMilliseconds = 10;
constexpr ULONGLONG kDetachSpinMilliseconds = 1000;
constexpr size_t kNameSize = 32 + MAX_PATH * 4;

// The shared section: the process's writer for the file, and the spin word that guards it and
// the writer's reference count across modules. Sections are private to the process, so the
// pointer can only have been stored by one of its modules.
struct TraceSection {
    CTraceWriter* pWriter;
    LONG lSpin;
};

bool BuildSectionName(const WCHAR* path, char* name) {
    std::string utf8Path;
    if (!tarn::win32::Utf8PathFromWide(path, &utf8Path)) return false;
    const int length = std::snprintf(name, kNameSize, "%08X.%d.%s", GetCurrentProcessId(),
                                     kSectionVersion, utf8Path.c_str());
    if (length < 0 || static_cast<size_t>(length) >= kNameSize) return false;
    for (char* p = name; *p != 0; ++p) {
        if (*p == '\\') *p = '/';
    }
    return true;
}

// A limit of 0 waits until the word is taken; any other limit gives up after that many
// milliseconds and leaves the word as it found it. Returns whether the word was taken.
bool TakeSpin(TraceSection* section, ULONGLONG limitMilliseconds) {
    std::atomic_ref<LONG> spin(section->lSpin);
    const ULONGLONG start = GetTickCount64();
    while (spin.fetch_add(1) + 1 > 1) {
        Sleep(kSpinSleepMilliseconds);
        spin.fetch_sub(1);
        if (limitMilliseconds != 0 && GetTickCount64() - start >= limitMilliseconds) return false;
    }
    return true;
}

void ReleaseSpin(TraceSection* section) { std::atomic_ref<LONG>(section->lSpin).fetch_sub(1); }

TraceSection* MapSection(HANDLE section) {
    return static_cast<TraceSection*>(
        MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TraceSection)));
}

}  // namespace

CTraceWriter* CTraceChannel::GetWriter(const WCHAR* path) {
    CTraceWriter* writer = m_pWriter.load(std::memory_order_acquire);
    if (writer != nullptr || m_bClosing.load()) return writer;

    CAutoLock lock(&m_csChannel);
    writer = m_pWriter.load(std::memory_order_acquire);
    if (writer != nullptr || m_bClosing.load()) return writer;

    char name[kNameSize];
    if (path == nullptr || path[0] == 0 || !BuildSectionName(path, name)) return nullptr;
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(TraceSection), name);
    if (section == nullptr) return nullptr;
    TraceSection* view = MapSection(section);
    if (view == nullptr) {
        CloseHandle(section);
        return nullptr;
    }

    TakeSpin(view, 0);
    std::atomic_ref<CTraceWriter*> shared(view->pWriter);
    writer = shared.load();
    if (writer == nullptr) {
        writer = CTraceWriter::Create(path);
        shared.store(writer);
    }
    if (writer != nullptr) writer->AddReference();
    ReleaseSpin(view);
    UnmapViewOfFile(view);

    if (writer == nullptr) {
        CloseHandle(section);
        return nullptr;
    }
    m_hSection = section;
    m_pWriter.store(writer, std::memory_order_release);
    return writer;
}

void CTraceChannel::AppendLine(CTraceWriter* writer, const char* line) const {
    if (writer != nullptr && line != nullptr) writer->AppendLine(line, m_pOwner);
}

void CTraceChannel::Detach() {
    CAutoLock lock(&m_csChannel);
    if (m_hSection == nullptr) return;
    if (CTraceWriter* writer = m_pWriter.exchange(nullptr)) {
        if (TraceSection* view = MapSection(m_hSection)) {
            const bool spinTaken = TakeSpin(view, kDetachSpinMilliseconds);
            if (writer->DropReference(m_pOwner) == 0) {
                CTraceWriter* expected = writer;
                std::atomic_ref<CTraceWriter*>(view->pWriter)
                    .compare_exchange_strong(expected, nullptr);
            }
            if (spinTaken) ReleaseSpin(view);
            UnmapViewOfFile(view);
        } else {
            writer->DropReference(m_pOwner);
        }
    }
    CloseHandle(m_hSection);
    m_hSection = nullptr;
}

void CTraceChannel::Close() {
    m_bClosing.store(true);
    Detach();
}
