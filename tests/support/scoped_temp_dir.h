// A fresh directory under $TMPDIR (else /tmp), removed with what it holds afterwards. By default
// TMPDIR points at it for the life of the object, so that the temporary files of the code under
// test land there; Files() shows what a test left behind in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn::testing {

enum class TmpDirUse {
    PointTmpDirHere,  // TMPDIR names the directory until the object goes
    LeaveTmpDir,      // a directory for the test's own files; TMPDIR stays as it is
};

class ScopedTempDir {
public:
    explicit ScopedTempDir(TmpDirUse use = TmpDirUse::PointTmpDirHere) {
        if (const char* previous = std::getenv("TMPDIR")) m_Previous = previous;
        const std::string base = m_Previous && !m_Previous->empty() ? *m_Previous : "/tmp";
        std::string pattern = base + "/tarn-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_Path = pattern;
        m_bPointed = use == TmpDirUse::PointTmpDirHere && !m_Path.empty();
        if (m_bPointed) ::setenv("TMPDIR", m_Path.c_str(), 1);
    }
    ~ScopedTempDir() {
        if (m_bPointed && m_Previous) {
            ::setenv("TMPDIR", m_Previous->c_str(), 1);
        } else if (m_bPointed) {
            ::unsetenv("TMPDIR");
        }
        std::error_code ignored;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    // Empty when the directory could not be made.
    const std::string& Path() const { return m_Path; }

    // Every file under the directory, in subdirectories too (the directories themselves are
    // not listed).
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Path, error)) {
            if (!entry.is_directory()) names.push_back(entry.path().string());
        }
        return names;
    }

private:
    std::optional<std::string> m_Previous;
    std::string m_Path;
    bool m_bPointed = false;
};

}  // namespace tarn::testing
