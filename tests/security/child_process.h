// Runs a check in a child process with a time limit, for checks that would hang or must not
// share the test's memory.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tarn::testing {

// The child's exit status: check()'s result as 0 or 1; -1 when it died or ran out of time.
inline int RunInChild(const std::function<bool()>& check, unsigned seconds = 10) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarn::testing
