// Registration from several processes at once: each DllRegisterServer and DllUnregisterServer
// is one step, so the registry ends as one of them left it, never as a mix.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/registry.h"
#include "registry_entries.h"
#include "server_module.h"
#include "tests/platform/support/temp_registry.h"

namespace {

using server_test::CLoadedServer;

// How two processes interleave differs from run to run, so each race is repeated and the failures
// are counted over all rounds.
constexpr int kRounds = 40;

using server_test::kFilterKey;
using server_test::KeyExists;
using server_test::kServerKey;

// Without a registration this is one of Text's markers, such as "<no key>", which equals no module
// path.
std::string RegisteredPath() { return server_test::Text(kServerKey, nullptr); }

struct Job {
    std::string module;
    bool bRegister;
};

// Runs every job in a process of its own, all released at once after their modules are
// loaded; true when every one exited with S_OK.
bool RunAtOnce(const std::vector<Job>& jobs) {
    // Every child blocks reading this pipe until the parent writes one byte for each job.
    int startLine[2];
    if (pipe(startLine) != 0) return false;
    std::vector<pid_t> children;
    for (const Job& job : jobs) {
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) {
            // With its own write end closed, a child reads end of file if the parent goes away,
            // where it would otherwise wait on itself.
            close(startLine[1]);
            // A child that hangs is killed by SIGALRM. It then has not exited normally, which
            // counts as a failed job and lets the parent's wait end.
            alarm(30);
            CLoadedServer server(job.module);
            char go = 0;
            // _exit skips the exit handlers and stream buffers inherited from the test process.
            if (!server.Loaded() || read(startLine[0], &go, 1) != 1) _exit(3);
            const HRESULT hr = job.bRegister ? server.Register() : server.Unregister();
            _exit(hr == S_OK ? 0 : 1);
        }
        children.push_back(child);
    }
    close(startLine[0]);
    // Two jobs need two bytes, as each child takes one. A child still loading its module finds its
    // byte waiting in the pipe.
    const std::vector<char> go(jobs.size(), 0);
    const bool released = write(startLine[1], go.data(), go.size()) ==
                          static_cast<ssize_t>(go.size());
    close(startLine[1]);
    bool allSucceeded = released;
    for (pid_t child : children) {
        int status = 0;
        // An interrupted wait is repeated. The loop also goes on after a failed job, so that each
        // child is collected.
        while (waitpid(child, &status, 0) < 0) {
        }
        allSucceeded = allSucceeded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return allSucceeded;
}

class RegistrationProcessesTest : public testing::Test {
protected:
    std::string Copy(const std::string& dir, WORD d) {
        const std::string path = m_Registry.Directory() + "/" + dir + "/libtarnmpeg1mux.so";
        EXPECT_TRUE(server_test::CopyModuleWithVersion(path, 1, 0, 0, d)) << path;
        return path;
    }
    // A file that does not exist is no error, so this also works before the first registration.
    void ClearRegistry() {
        std::error_code ignored;
        std::filesystem::remove(m_Registry.File(), ignored);
    }

    TempRegistry m_Registry;
};

// Both orders must end alike: the newer copy replaces the older one, and the older one leaves the
// newer in place.
TEST_F(RegistrationProcessesTest, TwoCopiesRegisteringAtOnceLeaveTheNewerRegistered) {
    const std::string older = Copy("older", 8);
    const std::string newer = Copy("newer", 9);
    int failed = 0;
    int olderWon = 0;
    int filterDataMissing = 0;
    for (int round = 0; round < kRounds; ++round) {
        ClearRegistry();
        failed += RunAtOnce({{older, true}, {newer, true}}) ? 0 : 1;
        // A missing registration counts here too, since a marker differs from the path.
        olderWon += RegisteredPath() != newer ? 1 : 0;
        filterDataMissing += KeyExists(kFilterKey) ? 0 : 1;
    }
    EXPECT_EQ(failed, 0) << "of " << kRounds << " rounds";
    EXPECT_EQ(olderWon, 0) << "of " << kRounds << " rounds";
    EXPECT_EQ(filterDataMissing, 0) << "of " << kRounds << " rounds";
}

TEST_F(RegistrationProcessesTest, RegisterRacingUnregisterLeavesAllOrNothing) {
    const std::string module = Copy("copy", 9);
    int failed = 0;
    int mixed = 0;
    for (int round = 0; round < kRounds; ++round) {
        ClearRegistry();
        {
            // The block unloads the module before the children are forked.
            const CLoadedServer registered(module);
            ASSERT_EQ(registered.Register(), S_OK);
        }
        failed += RunAtOnce({{module, true}, {module, false}}) ? 0 : 1;
        const bool bServer = KeyExists(kServerKey);
        const bool bFilter = KeyExists(kFilterKey);
        // Either outcome of the race is accepted if it is complete: both keys with this module's
        // path, or neither key.
        mixed += bServer != bFilter || (bServer && RegisteredPath() != module) ? 1 : 0;
    }
    EXPECT_EQ(failed, 0) << "of " << kRounds << " rounds";
    EXPECT_EQ(mixed, 0) << "of " << kRounds << " rounds";
}

}  // namespace
