// Runs a fault scenario in a forked child, so that a process-wide limit (RLIMIT_FSIZE) stays
// there: the scenario's problems in words come back through a pipe. Under AddressSanitizer the
// child also runs the leak check before it leaves.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace faults_test {

// cbFileSizeLimit 0: no limit. The answer is empty when the scenario found nothing wrong.
inline std::string RunInChild(rlim_t cbFileSizeLimit, const std::function<std::string()>& scenario) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        if (cbFileSizeLimit != 0) {
            // A write past the limit must fail with EFBIG instead of killing the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{cbFileSizeLimit, cbFileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::string problems = scenario();
#if defined(__SANITIZE_ADDRESS__)
        if (__lsan_do_recoverable_leak_check() != 0) problems += "leaks (see the report above)\n";
#endif
        size_t done = 0;
        while (done < problems.size()) {
            const ssize_t n = ::write(fds[1], problems.data() + done, problems.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += "the child ended with status " + std::to_string(status) + "\n";
    }
    return text;
}

}  // namespace faults_test
