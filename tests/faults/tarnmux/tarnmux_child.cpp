/*
 * Starts the tarnmux program as a child process under conditions a test chooses, and gives tests
 * the means to prepare its input and look at what it left. StartTarnmux forks, sets up
 * environment, streams, file size limit and signals in the child, then replaces it with the
 * program. The caller passes the returned pid to WaitFor and reads the output files afterwards.
 * All children share one private state directory, so what one leaves there is visible to the next.
 */
#include "tests/faults/tarnmux/tarnmux_child.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarnmux_faults {

namespace fs = std::filesystem;

// sub is appended without a separator, so it must bring its own leading slash; an empty one lists
// the scratch directory itself. A directory that can't be opened yields an empty list instead of
// an exception. The order of the names is unspecified.
std::vector<std::string> ScratchDir::Names(const std::string& sub) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_Path + sub, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Three copies of a 1000-byte sample make a file of 3000 bytes. The stream is closed on return, so
// the file is complete when the caller gets its path.
std::string Repeated(const ScratchDir& dir, const char* pszSample, const char* pszName, int n) {
    const std::string bytes = ReadAll(pszSample);
    const std::string path = dir.Path() + "/" + pszName;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

namespace {

// The registries and the trace file of every child, unless a test names its own: nothing of
// the machine's or the user's is read or written.
const std::string& PrivateStateDir() {
    // Created on first use and kept until the test process ends.
    static const tarn::testing::ScopedTempDir dir(tarn::testing::TmpDirUse::LeaveTmpDir);
    return dir.Path();
}

}  // namespace

pid_t StartTarnmux(const std::vector<std::string>& args, rlim_t cbFileSizeLimit,
                   const ChildStreams& streams) {
    // Called before the fork so that the directory is made and owned by the parent, not separately
    // by each child.
    const std::string& state = PrivateStateDir();
    const pid_t pid = ::fork();
    // The parent leaves here with the child's pid, or -1 if the fork failed. Everything below runs
    // in the child and ends in execv or _exit, never in a return to the test.
    if (pid != 0) return pid;
    ::setenv("TARN_REGISTRY", (state + "/registry").c_str(), 1);
    ::setenv("TARN_SYSTEM_REGISTRY", (state + "/system-registry").c_str(), 1);
    ::setenv("TARN_TRACE_FILE", (state + "/trace.txt").c_str(), 1);
    // Opened for both directions because it can stand in for input as well as output.
    const int devNull = ::open("/dev/null", O_RDWR);
    const auto openOr = [devNull](const std::string& path, int flags) {
        return path.empty() ? devNull : ::open(path.c_str(), flags, 0600);
    };
    const int in = openOr(streams.inPath, O_RDONLY);
    // A given descriptor wins over a path. With neither, the child keeps the runner's standard
    // output, unlike the other two streams, which fall back to /dev/null.
    const int out =
        streams.outFd >= 0
            ? streams.outFd
            : (streams.outPath.empty() ? STDOUT_FILENO
                                       : openOr(streams.outPath, O_WRONLY | O_CREAT | O_TRUNC));
    const int err = openOr(streams.errPath, O_WRONLY | O_CREAT | O_TRUNC);
    // Status 126 means the streams could not be set up, 127 below that the program could not be
    // started.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    if (out != STDOUT_FILENO) ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Applied after the private defaults so that a test can replace them. An empty value removes
    // the variable.
    for (const auto& [name, value] : streams.environment) {
        if (value.empty()) {
            ::unsetenv(name.c_str());
        } else {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // The limit survives execv, so it binds the program itself. Soft and hard limits are equal, so
    // an unprivileged program can't raise it again.
    if (cbFileSizeLimit != 0) {
        const rlimit limit{cbFileSizeLimit, cbFileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The test runner may ignore these; the program must meet the defaults.
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The array only points into args, which stays alive until execv has copied the strings. execv
    // needs the closing null pointer to find the end.
    std::vector<char*> argv{const_cast<char*>(TARNMUX_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(TARNMUX_PATH, argv.data());
    ::_exit(127);
}

// Retries when a signal interrupts the wait. The answer is the raw wait status, to be read with
// WIFEXITED, WTERMSIG and the like, not an exit code.
int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tarnmux_faults
