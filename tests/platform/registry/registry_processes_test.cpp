/*
 * Forks three children that register keys in the same registry at the same time, then has the
 * parent look up all 120 keys. A pipe serves as the start line: children block on it until every
 * one has been forked, so that their updates overlap. If a process saved the registry from a stale
 * copy, another's keys would be missing at the end.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/win32/registry.h"
#include "tests/platform/support/temp_registry.h"

namespace {

constexpr int kProcesses = 3;
constexpr int kKeysEach = 40;

std::string KeyName(int process, int index) {
    return "Proc" + std::to_string(process) + "\\Key" + std::to_string(index);
}

// Runs in a child: waits at the start line, then registers its keys.
[[noreturn]] void RegisterKeys(int process, int startLine) {
    // Blocks until the parent releases the children. The exit codes tell the parent what failed: 3
    // for the start line, 1 for creating a key, 2 for setting its value. _exit skips exit handlers
    // and destructors, so the child does not clean up objects that the parent still uses.
    char go = 0;
    if (read(startLine, &go, 1) != 1) _exit(3);
    for (int i = 0; i < kKeysEach; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, KeyName(process, i).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            _exit(1);
        }
        // Unique to each key, since the index stays below 1000: process 2, key 39 stores 2039. The
        // parent computes the same number to check that no value ended up under another key.
        const DWORD value = static_cast<DWORD>(process * 1000 + i);
        const LSTATUS status = RegSetValueExA(key, "Owner", 0, REG_DWORD,
                                              reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) _exit(2);
    }
    _exit(0);
}

TEST(RegistryProcessesTest, ProcessesRegisteringAtOnceAllKeepTheirKeys) {
    TempRegistry registry;
    int startLine[2];
    ASSERT_EQ(pipe(startLine), 0);
    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // With its own write end closed, a child sees end of file instead of waiting forever
            // if the parent goes away.
            close(startLine[1]);
            RegisterKeys(p, startLine[0]);
        }
    }
    close(startLine[0]);
    // One byte for each child, as each reads exactly one; the contents do not matter.
    const char go[kProcesses] = {};
    ASSERT_EQ(write(startLine[1], go, sizeof go), static_cast<ssize_t>(sizeof go));
    close(startLine[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit code below has a meaning only if the child exited normally and was not killed
        // by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kKeysEach; ++i) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, KeyName(p, i).c_str(), 0, KEY_READ, &key),
                      ERROR_SUCCESS)
                << KeyName(p, i);
            DWORD value = 0;
            DWORD size = sizeof value;
            EXPECT_EQ(RegQueryValueExA(key, "Owner", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(value, static_cast<DWORD>(p * 1000 + i));
            RegCloseKey(key);
        }
    }
}

}  // namespace
