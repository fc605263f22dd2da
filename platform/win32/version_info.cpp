/*
 * Finds, reads and rewrites the version record that a module carries in an ELF section, with plain
 * file access and without loading the module. Queries go through ReadRecord, which opens and
 * checks the file, and FindRecord, which checks the ELF identification and picks the 32-bit or
 * 64-bit walk over the section headers. GetFileVersionInfo wraps the result in a tagged block in
 * the caller's buffer, and VerQueryValue later points into that block. WriteFileVersion shares the
 * lookup and overwrites the record in place. The wide-character variants convert or check their
 * text and pass on to the narrow ones.
 */
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/last_error.h"
#include "platform/win32/version_record.h"
#include "platform/win32/wide_text.h"

namespace {

// What GetFileVersionInfo hands out: a tag, the block size, then the fixed file information.
struct VersionBlock {
    // Together with the size, lets VerQueryValueA recognize a block filled in by
    // GetFileVersionInfoA.
    DWORD tag;
    DWORD size;
    VS_FIXEDFILEINFO info;
};
constexpr DWORD kVersionBlockTag = 0x31495654;  // "TVI1"

class CFile {
public:
    CFile(const char* path, int flags) : m_Fd(open(path, flags | O_CLOEXEC)) {}
    ~CFile() {
        if (m_Fd >= 0) close(m_Fd);
    }
    // A copy would close the same descriptor a second time.
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    int Get() const { return m_Fd; }

    // Reads exactly size bytes at offset; false on any shortfall.
    bool ReadAt(uint64_t offset, void* data, size_t size) const {
        auto* bytes = static_cast<char*>(data);
        while (size != 0) {
            // A larger offset would turn negative in the cast to off_t.
            if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
            const ssize_t n = pread(m_Fd, bytes, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            // Zero means end of file, so a truncated file fails here instead of looping.
            if (n <= 0) return false;
            bytes += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    int m_Fd;
};

// A section header in the width-independent form used below.
struct Section {
    uint32_t name;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

// Walks the section headers for the first section with the record's exact size and name, and gives
// its file offset. The contents are left for FindRecord to check.
template <class Ehdr, class Shdr>
bool FindRecordIn(const CFile& file, uint64_t& recordOffset) {
    Ehdr header{};
    if (!file.ReadAt(0, &header, sizeof header)) return false;
    // Entries are addressed in steps of sizeof(Shdr), so the file must use the same entry size; a
    // zero table offset means there are no section headers.
    if (header.e_shentsize != sizeof(Shdr) || header.e_shoff == 0) return false;
    const auto readSection = [&](uint64_t index, Section& section) {
        Shdr raw{};
        if (index > UINT32_MAX ||
            !file.ReadAt(header.e_shoff + index * sizeof(Shdr), &raw, sizeof raw)) {
            return false;
        }
        section = Section{raw.sh_name, raw.sh_offset, raw.sh_size, raw.sh_link};
        return true;
    };
    uint64_t count = header.e_shnum;
    uint64_t namesIndex = header.e_shstrndx;
    // When the section count or the name table's index does not fit the ELF header, section 0
    // holds the real value, in its size or link field.
    if (count == 0 || namesIndex == SHN_XINDEX) {
        Section first{};
        if (!readSection(0, first)) return false;
        if (count == 0) count = first.size;
        if (namesIndex == SHN_XINDEX) namesIndex = first.link;
    }
    // The cap bounds the loop below, which reads the file at least once per section.
    if (namesIndex >= count || count > 1u << 20) return false;
    Section names{};
    if (!readSection(namesIndex, names)) return false;
    constexpr std::string_view kWanted(tarn::win32::kVersionSectionName);
    // Includes the terminating zero: 14 bytes for the 13 characters of the name. Comparing all 14
    // rejects a longer name that merely starts the same.
    char name[sizeof(tarn::win32::kVersionSectionName)];
    for (uint64_t i = 1; i < count; ++i) {
        Section section{};
        if (!readSection(i, section)) return false;
        // The cheap size test comes first, so names are read for few sections. The range test
        // precedes the subtraction, which could otherwise wrap: with 100 bytes of names and a name
        // at 90, only 10 remain and the section is skipped.
        if (section.size != sizeof(tarn::win32::VersionRecord) || section.name >= names.size ||
            names.size - section.name < sizeof name ||
            !file.ReadAt(names.offset + section.name, name, sizeof name) ||
            std::string_view(name, sizeof name) != std::string_view(kWanted.data(), sizeof name)) {
            continue;
        }
        recordOffset = section.offset;
        return true;
    }
    return false;
}

// Finds the version record of an ELF file of this machine's byte order; false when the file
// is no such file, is damaged or has no valid record.
bool FindRecord(const CFile& file, uint64_t& offset, tarn::win32::VersionRecord& record) {
    unsigned char ident[EI_NIDENT];
    if (!file.ReadAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return false;
    }
    const unsigned char nativeOrder =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != nativeOrder) return false;
    bool found = false;
    if (ident[EI_CLASS] == ELFCLASS64) {
        found = FindRecordIn<Elf64_Ehdr, Elf64_Shdr>(file, offset);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        found = FindRecordIn<Elf32_Ehdr, Elf32_Shdr>(file, offset);
    }
    // Tag and signature must both match, so WriteFileVersion does not overwrite a section that
    // merely has the right name and size.
    return found && file.ReadAt(offset, &record, sizeof record) &&
           std::memcmp(record.tag, tarn::win32::kVersionRecordTag, sizeof record.tag) == 0 &&
           record.info.dwSignature == VS_FFI_SIGNATURE;
}

bool ReadRecord(const char* path, tarn::win32::VersionRecord& record) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Non-blocking, so that a FIFO at the path is refused instead of waiting for a writer.
    CFile file(path, O_RDONLY | O_NONBLOCK);
    if (file.Get() < 0) {
        tarn::win32::SetLastErrorFromErrno(errno);
        return false;
    }
    struct stat info {};
    // Checked on the open descriptor, so it concerns the very file that is read next. A directory
    // can be opened for reading and is refused here.
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return false;
    }
    uint64_t offset = 0;
    if (!FindRecord(file, offset, record)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return true;
}

bool Narrow(LPCWSTR path, std::string& utf8) {
    if (path == nullptr || !tarn::win32::WideToUtf8(path, utf8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

namespace tarn::win32 {

BOOL WriteFileVersion(LPCSTR path, DWORD versionMS, DWORD versionLS) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CFile file(path, O_RDWR);
    if (file.Get() < 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    uint64_t offset = 0;
    VersionRecord record{};
    if (!FindRecord(file, offset, record)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    record.info.dwFileVersionMS = record.info.dwProductVersionMS = versionMS;
    record.info.dwFileVersionLS = record.info.dwProductVersionLS = versionLS;
    if (pwrite(file.Get(), &record, sizeof record, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(sizeof record)) {
        SetLastErrorFromErrno(errno, IoDirection::Write);
        return FALSE;
    }
    return TRUE;
}

}  // namespace tarn::win32

// The size is a constant, but the record is looked up all the same, so that a file without one
// gives 0 and an error at this first step.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle != nullptr) *handle = 0;
    tarn::win32::VersionRecord record{};
    if (!ReadRecord(fileName, record)) return 0;
    return sizeof(VersionBlock);
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    // Cleared here as well, because a failed conversion returns before the narrow function runs.
    if (handle != nullptr) *handle = 0;
    std::string utf8;
    if (!Narrow(fileName, utf8)) return 0;
    return GetFileVersionInfoSizeA(utf8.c_str(), handle);
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A larger buffer is fine; just the block's own bytes are written, and on failure the buffer
    // is left untouched.
    if (size < sizeof(VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    tarn::win32::VersionRecord record{};
    if (!ReadRecord(fileName, record)) return FALSE;
    const VersionBlock block{kVersionBlockTag, sizeof(VersionBlock), record.info};
    std::memcpy(data, &block, sizeof block);
    return TRUE;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data) {
    std::string utf8;
    if (!Narrow(fileName, utf8)) return FALSE;
    return GetFileVersionInfoA(utf8.c_str(), handle, size, data);
}

// The result points into the caller's block, so it is valid only as long as that block and must
// not be freed separately.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
        return FALSE;
    }
    const auto* versionBlock = static_cast<const VersionBlock*>(block);
    if (versionBlock->tag != kVersionBlockTag || versionBlock->size != sizeof(VersionBlock) ||
        std::strcmp(subBlock, "\\") != 0) {
        return FALSE;
    }
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&versionBlock->info);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (subBlock == nullptr || std::wcscmp(subBlock, L"\\") != 0) return FALSE;
    return VerQueryValueA(block, "\\", buffer, length);
}
