// The built tarnmux as a child process of the fault tests: its streams, limits and environment
// as a test sets them, the signals at their defaults.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/scoped_temp_dir.h"

namespace tarnmux_faults {

constexpr const char* kVideo = TARN_SAMPLES_DIR "/testsrc-352x288-25fps.m1v";
constexpr const char* kAudio = TARN_SAMPLES_DIR "/sine-48k-stereo-192k.mp2";

// A directory for a test's files; TMPDIR is left as it is.
class ScratchDir {
public:
    const std::string& Path() const { return m_Path; }
    // The names in the directory (or in sub below it).
    std::vector<std::string> Names(const std::string& sub = "") const;

private:
    const tarn::testing::ScopedTempDir m_TempDir{tarn::testing::TmpDirUse::LeaveTmpDir};
    const std::string m_Path = m_TempDir.Path();
};

// The sample repeated n times into dir/pszName: elementary streams that may be concatenated.
std::string Repeated(const ScratchDir& dir, const char* pszSample, const char* pszName, int n);

// Where the child's standard streams come from and go: /dev/null, and the test's standard
// output, unless given.
struct ChildStreams {
    int outFd = -1;
    std::string outPath;
    std::string errPath;
    std::string inPath;
    // Set in the child (an empty value unsets the variable).
    std::vector<std::pair<std::string, std::string>> environment;
};

// Starts tarnmux, with RLIMIT_FSIZE when cbFileSizeLimit is not 0; SIGXFSZ, SIGINT and
// SIGTERM at their defaults; TARN_REGISTRY, TARN_SYSTEM_REGISTRY and TARN_TRACE_FILE in a
// directory of the test's own unless the streams' environment names others.
pid_t StartTarnmux(const std::vector<std::string>& args, rlim_t cbFileSizeLimit = 0,
                   const ChildStreams& streams = {});
// The wait status.
int WaitFor(pid_t pid);
std::string ReadAll(const std::string& path);

}  // namespace tarnmux_faults
