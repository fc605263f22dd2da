// `tarnmux register` killed at random moments, by SIGTERM and by SIGKILL: the registry file is
// whole every time (one registration or the other), SIGTERM leaves no new copy of it beside
// it, and what a SIGKILL left is gone once the next registration has run. About a second for
// 200 rounds of each.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/registry_tree.h"
#include "tests/faults/tarnmux/tarnmux_child.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnmux_faults;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 200;

class TarnmuxRegistrationKills : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        for (const char* pszName : {"a", "b"}) {
            fs::create_directory(m_Dir.Path() + "/" + pszName);
            m_Modules.push_back(m_Dir.Path() + "/" + pszName + "/libtarnmpeg1mux.so");
            fs::copy_file(TARNMUX_MODULE, m_Modules.back());
        }
        m_Streams.environment = {{"TARN_REGISTRY", Registry()},
                                 {"TARN_SYSTEM_REGISTRY", m_Dir.Path() + "/machine-registry"},
                                 {"TARN_TRACE_FILE", m_Dir.Path() + "/trace.txt"}};
    }
    std::string Registry() const { return m_Dir.Path() + "/config/registry"; }

    // Everything beside the registry file and its lock.
    std::vector<std::string> LeftBeside() const {
        std::vector<std::string> names = m_Dir.Names("/config");
        std::erase(names, "registry");
        std::erase(names, "registry.lock");
        return names;
    }

    // The registry, when there is one, reads whole and names one of the modules.
    void ExpectWhole() const {
        if (!fs::exists(Registry())) return;
        tarn::win32::registry::CKey root;
        tarn::win32::registry::ParseError error;
        ASSERT_TRUE(tarn::win32::registry::ParseRegistryText(ReadAll(Registry()), root, error))
            << "line " << error.line << ": " << error.reason;
        const std::string text = ReadAll(Registry());
        EXPECT_TRUE(text.find(m_Modules[0]) != std::string::npos ||
                    text.find(m_Modules[1]) != std::string::npos)
            << text;
    }

    int Register(size_t iModule) {
        return WaitFor(StartTarnmux({"register", m_Modules[iModule]}, 0, m_Streams));
    }

    ScratchDir m_Dir;
    std::vector<std::string> m_Modules;
    ChildStreams m_Streams;
};

TEST_F(TarnmuxRegistrationKills, KilledRegistrationsLeaveAWholeRegistryAndNoCopy) {
    // How long a whole registration takes (the quickest of a few): the kills fall anywhere
    // within it.
    long long llSpan = std::numeric_limits<long long>::max();
    for (size_t i = 0; i < 6; ++i) {
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(0, WEXITSTATUS(Register(i % 2)));
        llSpan = std::min<long long>(
            llSpan,
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    }
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", span " + std::to_string(llSpan) + " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> moment(0, llSpan);
    const int nRounds = kRounds;
    for (const int nSignal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sigabbrev_np(nSignal));
        int nKilled = 0;
        int nLeft = 0;
        for (int i = 0; i < nRounds; ++i) {
            const pid_t pid = StartTarnmux({"register", m_Modules[i % 2]}, 0, m_Streams);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(pid, nSignal);
            const int status = WaitFor(pid);
            if (WIFSIGNALED(status)) ++nKilled;
            ExpectWhole();
            const std::vector<std::string> left = LeftBeside();
            if (left.empty()) continue;
            ++nLeft;
            EXPECT_EQ(SIGKILL, nSignal) << "SIGTERM left " << left[0];
            // The next registration clears what the killed one left.
            EXPECT_EQ(0, WEXITSTATUS(Register(static_cast<size_t>(i + 1) % 2)));
            EXPECT_EQ(std::vector<std::string>{}, LeftBeside()) << "after the next registration";
            ExpectWhole();
        }
        std::printf("%s: %d of %d registrations killed, %d left a copy\n", sigabbrev_np(nSignal),
                    nKilled, nRounds, nLeft);
        // The moments were spread over the registration: most ran into the kill.
        EXPECT_GT(nKilled, nRounds / 4);
    }
}

}  // namespace
