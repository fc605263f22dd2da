// Shared pieces of the tarnmux filter tests: a filter graph, sources made from the bundled
// samples or from bytes in memory, and a scratch directory.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "muxing/filters/elementary_source.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/error_codes.h"
#include "tests/fixtures/com_ptr.h"
#include "tests/fixtures/filter_graph_fixture.h"
#include "tests/fixtures/recording_sink.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux::test {

// Generous bound on waits for other threads, so that a fault fails the test instead of
// hanging it; no test depends on how long anything takes.
constexpr DWORD kWaitMs = 10000;

// Bytes in memory that the source owns.
class COwnedBytes final : public IByteSource {
public:
    explicit COwnedBytes(Bytes bytes)
        : m_Bytes(std::move(bytes)), m_Source(m_Bytes.data(), m_Bytes.size()) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        return m_Source.Read(pBuffer, cb, pcbRead);
    }

private:
    Bytes m_Bytes;
    CMemoryByteSource m_Source;
};

inline HRESULT MakeVideoSource(Bytes stream, CPacingWindow* pWindow,
                               CElementarySourceFilter** ppFilter, size_t cbBlock = 1 << 20) {
    std::unique_ptr<IByteSource> pBytes(new COwnedBytes(std::move(stream)));
    std::unique_ptr<CMpeg1VideoParser> pParser(new CMpeg1VideoParser(pBytes.get(), cbBlock));
    return CElementarySourceFilter::CreateVideo(std::move(pParser), std::move(pBytes), pWindow,
                                                ppFilter);
}

inline HRESULT MakeAudioSource(Bytes stream, CPacingWindow* pWindow,
                               CElementarySourceFilter** ppFilter, size_t cbBlock = 1 << 20) {
    std::unique_ptr<IByteSource> pBytes(new COwnedBytes(std::move(stream)));
    std::unique_ptr<CMpegAudioParser> pParser(new CMpegAudioParser(pBytes.get(), cbBlock));
    return CElementarySourceFilter::CreateAudio(std::move(pParser), std::move(pBytes), pWindow,
                                                ppFilter);
}

class FilterGraphTest : public tarn::testing::FilterGraphFixture {
protected:

    // The completion code, and the first parameter of the event that ended the run.
    LONG WaitForCompletion(LONG_PTR* pParam1 = nullptr) {
        LONG code = 0;
        EXPECT_EQ(S_OK, m_Events->WaitForCompletion(static_cast<LONG>(kWaitMs), &code));
        if (pParam1 != nullptr) {
            *pParam1 = 0;
            LONG event = 0;
            LONG_PTR param1 = 0;
            LONG_PTR param2 = 0;
            while (m_Events->GetEvent(&event, &param1, &param2, 0) == S_OK) {
                if (event == code) {
                    *pParam1 = param1;
                    break;
                }
            }
        }
        return code;
    }

    HRESULT Connect(CBaseFilter* pFrom, CBaseFilter* pTo) {
        return m_Graph->ConnectDirect(static_cast<IPin*>(pFrom->GetPin(0)),
                                      static_cast<IPin*>(pTo->GetPin(0)), nullptr);
    }

};

// A directory of its own under $TMPDIR, removed with what it holds.
class CScratchDir {
public:
    // A test may have taken the write right away; the directory must be emptied all the same.
    ~CScratchDir() { chmod(m_Path.c_str(), 0700); }
    const std::string& Path() const { return m_Path; }
    std::string File(const char* pszName) const { return m_Path + "/" + pszName; }
    // Every entry but . and ..
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        DIR* pDir = opendir(m_Path.c_str());
        if (pDir == nullptr) return names;
        while (dirent* pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(pDir);
        return names;
    }

private:
    const tarn::testing::ScopedTempDir m_TempDir{tarn::testing::TmpDirUse::LeaveTmpDir};
    const std::string m_Path = m_TempDir.Path();
};

inline bool WriteWholeFile(const std::string& path, const Bytes& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool bOk = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return bOk;
}

}  // namespace tarn::tarnmux::test
