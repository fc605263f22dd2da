// The storage spills into a temporary directory that cannot take the blocks: the path is a
// regular file, the directory is missing, a file-size limit stops the file growing, or the
// file system is full. Each ends with the fault's own code, nothing left in the directory, no
// leak, and a multiplexer that says its input failed instead of writing a stream without it.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"
#include "storage/disk_allocator.h"
#include "storage/disk_or_memory_allocator.h"
#include "tests/faults/fault_child.h"
#include "tests/muxrig/mux_rig.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/system_stream_check.h"

namespace faults_test {
namespace {

using tarn::testing::CheckSystemStream;
using tarn::testing::StreamEnd;
using tarn::testing::StreamsOnly;

// The sizes are chosen together. 64 blocks of 16 KB ask for 1 MB, far more than the 64 KB of
// memory and the 256 KB of file or file system combined, so both limits are passed well before the
// loop ends.
constexpr ULONGLONG kSmallMemoryLimit = 64 * 1024;
constexpr DWORD kBlock = 16 * 1024;
constexpr rlim_t kFileSizeLimit = 256 * 1024;
constexpr const char* kSmallFileSystemSize = "size=256k";

enum class TempFault { PathIsAFile, DirectoryMissing, FileSizeLimit, FileSystemFull };

struct TempFaultCase {
    const char* pszName;
    TempFault fault;
    // One code serves both tests: the storage itself has to report it, and Receive has to pass the
    // same code on.
    HRESULT hrExpected;
};

// The cast keeps a failure code, negative as an HRESULT, to eight digits; with "0x" and the
// terminator that is 11 of the 16 characters.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Byte i is i * 13 + nSeed cut to eight bits: seed 1 gives 1, 14, 27 and so on, repeating every
// 256 bytes.
std::vector<BYTE> Pattern(size_t cb, int nSeed) {
    std::vector<BYTE> bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(i * 13 + nSeed);
    return bytes;
}

// The storage alone: blocks past the memory limit go to the file and are written there, until
// the fault stops it.
std::string StorageScenario(HRESULT hrExpected) {
    std::ostringstream problems;
    HRESULT hr = S_OK;
    CDiskOrMemoryAllocator storage(&hr, kSmallMemoryLimit);
    const std::vector<BYTE> bytes = Pattern(kBlock, 1);
    std::vector<STORAGEITEM> items(64);
    HRESULT hrFailure = S_OK;
    bool bReachedDisk = false;
    for (STORAGEITEM& item : items) {
        hr = storage.AllocBuffer(&item, kBlock);
        if (FAILED(hr)) {
            // The loop at the end frees every record, this one included, so a failed request must
            // not leave a pointer in it.
            if (item.pMemory != nullptr || item.pDisk != nullptr) {
                problems << "a failed request left the record holding storage\n";
            }
            hrFailure = hr;
            break;
        }
        // A block with no pDisk stayed in memory and needs no write here. The fault may show up in
        // AllocBuffer or only in WriteAt; both end the loop and are judged by the same expected
        // code.
        if (item.pDisk != nullptr) {
            bReachedDisk = true;
            hr = item.pDisk->WriteAt(item.llOffset, bytes.data(), kBlock);
            if (FAILED(hr)) {
                hrFailure = hr;
                break;
            }
        }
    }
    // When all 64 blocks succeed, hrFailure is still S_OK, which no case expects, so a fault that
    // never struck is reported too.
    if (hrFailure != hrExpected) {
        problems << "storage: failure " << Hex(hrFailure) << ", expected " << Hex(hrExpected)
                 << (bReachedDisk ? " (after blocks on disk)" : "") << "\n";
    }
    // Records the loop never reached are passed as well, still as the vector initialised them.
    // This runs while storage is alive.
    for (STORAGEITEM& item : items) FreeStorage(&item);
    return problems.str();
}

// The whole filter: input 0 queues while input 1 sends nothing yet, so its blocks spill.
std::string MuxScenario(HRESULT hrExpected) {
    std::ostringstream problems;
    // Taken before the rig exists and compared after the inner block has destroyed it; a
    // comparison inside that block would count the rig's own live objects.
    const LONG nLiveBefore = CBaseObject::ObjectsActive();
    {
        CMuxRig rig;
        MUX_RIG_OPTIONS options;
        options.majorTypes = {MEDIATYPE_Video, MEDIATYPE_Audio};
        options.uMemoryLimit = kSmallMemoryLimit;
        HRESULT hr = rig.Build(options);
        if (SUCCEEDED(hr)) hr = rig.Run();
        if (FAILED(hr)) return "the graph did not start: " + Hex(hr) + "\n";

        // 64 samples of 8 KB make 512 KB: less the 64 KB of memory, 448 KB would have to go to
        // disk, still above the 256 KB limits.
        const std::vector<BYTE> bytes = Pattern(kBlock / 2, 2);
        HRESULT hrFailure = S_OK;
        for (int i = 0; i < 64 && SUCCEEDED(hrFailure); ++i) {
            // Times are in units of 100 ns, so each sample lasts 40 ms: sample 2 runs from 800000
            // to 1200000.
            MANUAL_SAMPLE sample{bytes.data(), static_cast<LONG>(bytes.size()), true, true,
                                 i * 400000LL, (i + 1) * 400000LL, true, false};
            hrFailure = rig.Send(0, sample);
        }
        // The filter refuses every input from now on; ending the streams still succeeds or
        // is refused, but must not bring the lost samples back as a complete stream.
        if (hrFailure != hrExpected) {
            problems << "mux: Receive answered " << Hex(hrFailure) << ", expected "
                     << Hex(hrExpected) << "\n";
        }
        // Input 1 has sent nothing so far, so a refusal here shows that the failure on input 0
        // holds for the whole filter.
        MANUAL_SAMPLE late{bytes.data(), 100, true, true, 0, 1, true, false};
        if (SUCCEEDED(rig.Send(1, late))) problems << "input 1 took a sample after the failure\n";
        rig.EndOfStream(0);
        rig.EndOfStream(1);
        if (rig.Stop() != S_OK) problems << "Stop failed\n";
        // Having no runs at all passes; whatever did reach the sink must still be well formed.
        for (const STREAM_SINK_RUN& run : rig.Sink()->Runs()) {
            const std::string text =
                CheckSystemStream(run.bytes, StreamsOnly({0xE0, 0xC0}, StreamEnd::MayBeCut));
            if (!text.empty()) problems << "output: " << text;
            if (run.bBadStamp) problems << "output samples stamped wrongly\n";
        }
    }
    if (CBaseObject::ObjectsActive() != nLiveBefore) problems << "objects left alive\n";
    return problems.str();
}

class TempStorageFaultTest : public testing::TestWithParam<TempFaultCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        switch (GetParam().fault) {
            // Any name below this path has a regular file where a directory is needed.
            case TempFault::PathIsAFile: {
                m_TempPath = m_Dir.Path() + "/plain-file";
                std::FILE* file = std::fopen(m_TempPath.c_str(), "w");
                ASSERT_NE(nullptr, file);
                std::fclose(file);
                break;
            }
            case TempFault::DirectoryMissing:
                m_TempPath = m_Dir.Path() + "/missing";
                break;
            // The directory itself is usable; the limit handed to RunInChild is what makes the
            // writes fail.
            case TempFault::FileSizeLimit:
                m_TempPath = m_Dir.Path();
                m_cbLimit = kFileSizeLimit;
                break;
            case TempFault::FileSystemFull:
                m_TempPath = m_Dir.Path() + "/small";
                std::filesystem::create_directory(m_TempPath);
                // The skip returns before m_bMounted is set, so TearDown does not unmount what was
                // never mounted.
                if (::mount("tmpfs", m_TempPath.c_str(), "tmpfs", 0, kSmallFileSystemSize) != 0) {
                    GTEST_SKIP() << "no small file system can be mounted here";
                }
                m_bMounted = true;
                break;
        }
        ::setenv("TMPDIR", m_TempPath.c_str(), 1);
    }
    void TearDown() override {
        // The listing comes before the unmount, after which files left on the small file system
        // could no longer be seen. The plain file is SetUp's own and does not count.
        std::vector<std::string> left = m_Dir.Files();
        std::erase(left, m_Dir.Path() + "/plain-file");
        for (const std::string& name : left) ADD_FAILURE() << "left behind: " << name;
        if (m_bMounted) ::umount(m_TempPath.c_str());
    }

    tarn::testing::ScopedTempDir m_Dir;
    std::string m_TempPath;
    // Stays 0 for every fault but FileSizeLimit.
    rlim_t m_cbLimit = 0;
    bool m_bMounted = false;
};

TEST_P(TempStorageFaultTest, StorageFailsWithTheFaultsCode) {
    const HRESULT hrExpected = GetParam().hrExpected;
    // The scenario's text comes back from the child; an empty one means it found no problem.
    EXPECT_EQ("", RunInChild(m_cbLimit, [hrExpected] { return StorageScenario(hrExpected); }));
}

TEST_P(TempStorageFaultTest, MultiplexerRefusesTheInputThatCannotBeStored) {
    const HRESULT hrExpected = GetParam().hrExpected;
    EXPECT_EQ("", RunInChild(m_cbLimit, [hrExpected] { return MuxScenario(hrExpected); }));
}

// The first two cases share a code. pszName becomes the end of the test's name, so it may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, TempStorageFaultTest,
    testing::Values(
        TempFaultCase{"PathIsAFile", TempFault::PathIsAFile,
                      HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        TempFaultCase{"DirectoryMissing", TempFault::DirectoryMissing,
                      HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        TempFaultCase{"FileSizeLimit", TempFault::FileSizeLimit,
                      HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
        TempFaultCase{"FileSystemFull", TempFault::FileSystemFull,
                      HRESULT_FROM_WIN32(ERROR_DISK_FULL)}),
    [](const testing::TestParamInfo<TempFaultCase>& param) { return param.param.pszName; });

}  // namespace
}  // namespace faults_test
