// Runs the built tarnmux as a child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"

struct TarnmuxRun {
    int nExitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs tarnmux with args; standard input comes from stdinPath when it is not empty, else from
// /dev/null.
TarnmuxRun RunTarnmuxBinary(const std::vector<std::string>& args,
                            const std::string& stdinPath = "");

// A fresh directory under $TMPDIR (else /tmp), removed with its files when destroyed.
class CScratchDirectory {
public:
    CScratchDirectory();
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    // Path of name inside the directory.
    std::string Path(const std::string& name) const { return m_Path + "/" + name; }
    // Writes bytes to name and returns its path.
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const;

private:
    const tarn::testing::ScopedTempDir m_TempDir{tarn::testing::TmpDirUse::LeaveTmpDir};
    const std::string m_Path;
};

bool FileExists(const std::string& path);
std::string ReadText(const std::string& path);
