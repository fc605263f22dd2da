/*
 * Runs programs for the end-to-end tests by fork and exec, with chosen streams, environment and
 * file size limit, and returns exit code and output. RunTarnmux adds private registry paths and
 * passes on to RunProgram, which prepares everything before the fork, waits for the child and then
 * reads the captured files. The remaining helpers read and write files, parse a system stream and
 * look tools up on PATH, so that tests can check results or skip themselves.
 */
#include "tests/tarnmux/e2e/e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "systemstream/system_stream_file.h"
#include "tests/support/scoped_temp_dir.h"

extern char** environ;

namespace tarnmux_e2e {

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The environment of the child: the test's own with the options' variables set.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> entries;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string entry = *p;
        bool bReplaced = false;
        for (const auto& [name, value] : options.environment) {
            // The "=" makes the whole name match: an option named PATH replaces "PATH=/bin" but
            // leaves "PATHS=x" alone.
            bReplaced = bReplaced || entry.starts_with(name + "=");
        }
        // An inherited entry is dropped, not just followed by the new one, because a lookup in an
        // environment with duplicates usually finds the first.
        if (!bReplaced) entries.push_back(entry);
    }
    for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the caller's strings, so that vector must stay alive and unchanged while
// they are used. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // The child's streams go to files, so neither can fill a pipe and stall it.
    const tarn::testing::ScopedTempDir capture;
    const std::string outPath =
        options.stdoutPath.empty() ? capture.Path() + "/stdout" : options.stdoutPath;
    const std::string errPath = capture.Path() + "/stderr";
    const std::string inPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    // The strings and pointer arrays are built before the fork because the child must not
    // allocate: another thread could have held the heap's lock at that moment.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(environment);

    ProcessResult result;
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return result;
    }
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 reports that the child could not be set up, and 127 below that exec failed. The
        // parent sees both as ordinary exit codes. _exit skips the exit handlers and stream
        // flushing that belong to the test process.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
        // instead of killing the program. Zero is a real limit. It also covers the files that
        // capture standard output and error.
        if (options.llFileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.llFileSizeLimit),
                               static_cast<rlim_t>(options.llFileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // The program is looked up on the test's own PATH, not on one set through options; a name
        // with a slash is used as it is.
        execvpe(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so only other errors give
        // up.
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for " << argv[0];
            return result;
        }
    }
    if (WIFEXITED(status)) result.nExitCode = WEXITSTATUS(status);
    if (options.stdoutPath.empty()) result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

// Taking options by value lets the defaults be added without changing the caller's copy. A
// registry variable already present wins over its default, and each of the two is decided
// separately.
ProcessResult RunTarnmux(const std::vector<std::string>& args, const std::string& registryDir,
                         ProcessOptions options) {
    bool bRegistryGiven = false;
    bool bMachineRegistryGiven = false;
    for (const auto& entry : options.environment) {
        bRegistryGiven = bRegistryGiven || entry.first == "TARN_REGISTRY";
        bMachineRegistryGiven = bMachineRegistryGiven || entry.first == "TARN_SYSTEM_REGISTRY";
    }
    if (!bRegistryGiven)
        options.environment.emplace_back("TARN_REGISTRY", registryDir + "/registry");
    if (!bMachineRegistryGiven) {
        options.environment.emplace_back("TARN_SYSTEM_REGISTRY", registryDir + "/machine-registry");
    }
    std::vector<std::string> argv = {TARNMUX_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, options);
}

std::string SamplePath(const char* pszName) {
    return std::string(TARN_SAMPLES_DIR) + "/" + pszName;
}

std::string InstalledModulePath() {
    const std::string tarnmux = TARNMUX_PATH;
    // Keeps everything up to and including the last slash: "/b/tarnmux" gives
    // "/b/libtarnmpeg1mux.so". Without a slash, npos + 1 wraps to 0 and the bare file name is
    // left.
    return tarnmux.substr(0, tarnmux.rfind('/') + 1) + "libtarnmpeg1mux.so";
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A fatal assertion returns from this function only, so the calling test goes on after a
    // failed write.
    ASSERT_TRUE(file.good()) << path;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

SYSTEM_STREAM_REPORT ReadSystemStream(const std::string& path) {
    SYSTEM_STREAM_PARSE_OPTIONS options;
    options.bRecordPackets = false;
    SYSTEM_STREAM_REPORT report;
    // A parse failure is recorded but not fatal; the caller still receives the report as the
    // parser left it.
    EXPECT_EQ(S_OK, ParseSystemStreamFile(path.c_str(), options, &report)) << path;
    return report;
}

Bytes PayloadOf(const SYSTEM_STREAM_REPORT& report, unsigned char bStreamId) {
    const STREAM_PAYLOAD_INFO* pStream = report.FindStream(bStreamId);
    return pStream != nullptr ? pStream->payload : Bytes{};
}

bool OnPath(const char* pszTool) {
    const char* pszPath = std::getenv("PATH");
    // An unset PATH is treated as an empty one, so no tool is found.
    std::stringstream dirs(pszPath != nullptr ? pszPath : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + pszTool).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string FirstMissingTool(std::initializer_list<const char*> tools) {
    for (const char* pszTool : tools) {
        if (!OnPath(pszTool)) return pszTool;
    }
    return {};
}

bool ToolsAreRequired() {
    const char* pszCi = std::getenv("CI");
    // Only the exact value "true" counts; CI=1 still lets tests skip.
    return pszCi != nullptr && std::string(pszCi) == "true";
}

}  // namespace tarnmux_e2e
