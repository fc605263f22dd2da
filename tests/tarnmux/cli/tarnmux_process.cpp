/*
 * Runs the tarnmux binary as a child through posix_spawn and returns its exit code with both
 * output streams as text. The streams are redirected into a scratch directory that lives only as
 * long as the call, so they are read back after the child has been reaped. Setup and spawn
 * failures are recorded as non-fatal test failures, so callers still get a value back.
 */
#include "tests/tarnmux/cli/tarnmux_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

// The header declares m_TempDir before m_Path, so the directory exists when its path is copied
// here; swapping the two members would read an unconstructed object.
CScratchDirectory::CScratchDirectory() : m_Path(m_TempDir.Path()) {
    if (m_Path.empty()) ADD_FAILURE() << "cannot make a scratch directory";
}

std::string CScratchDirectory::Write(const std::string& name,
                                     const std::vector<unsigned char>& bytes) const {
    const std::string path = Path(name);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << path;
    return path;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TarnmuxRun RunTarnmuxBinary(const std::vector<std::string>& args, const std::string& stdinPath) {
    // The child's output goes to files, so neither stream can fill a pipe and stall it.
    const CScratchDirectory capture;
    const std::string outPath = capture.Path("stdout");
    const std::string errPath = capture.Path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, STDIN_FILENO, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // argv holds writable pointers into program and copies. Both must outlive the spawn, and
    // copies must not grow once its pointers are taken.
    std::string program = TARNMUX_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    TarnmuxRun run;
    pid_t pid = 0;
    const int error = posix_spawn(&pid, TARNMUX_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno. The run returned here
    // keeps its exit code of -1 and empty output.
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << TARNMUX_PATH << ": " << error;
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal leaves the exit code at -1, but its output is still collected.
    if (WIFEXITED(status)) run.nExitCode = WEXITSTATUS(status);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}
