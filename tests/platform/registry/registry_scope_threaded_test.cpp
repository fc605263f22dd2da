// A thread that looks at the machine's registry alone leaves the view of the others as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win32/registry.h"
#include "platform/win32/registry_transaction.h"
#include "tests/platform/support/temp_registry.h"

namespace {

using tarn::win32::RegistryScope;

// Gives the default value of a key under HKEY_CLASSES_ROOT as text. A key that does not open and a
// value that cannot be read give different markers, so a failed expectation shows which step went
// wrong.
std::string Read(const char* key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return "<none>";
    }
    char text[64] = {};
    DWORD size = sizeof text;
    const LSTATUS status =
        RegQueryValueExA(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? std::string(text) : "<no value>";
}

TEST(RegistryScopeTest, AThreadsOwnScopeIsNotTheOtherThreads) {
    TempRegistry registry;
    registry.Write("tarn-registry 1\nkey \"Key\"\nvalue \"\" sz \"user\"\n");
    std::filesystem::create_directories(
        std::filesystem::path(registry.MachineFile()).parent_path());
    {
        std::ofstream out(registry.MachineFile());
        out << "tarn-registry 1\nkey \"Key\"\nvalue \"\" sz \"machine\"\n";
    }
    // chmod sets the mode exactly, whatever umask the test runs under.
    ASSERT_EQ(::chmod(registry.MachineFile().c_str(), 0644), 0);

    std::string other;
    {
        const tarn::win32::CThreadRegistryScope machine(RegistryScope::Machine);
        EXPECT_EQ(Read("Key"), "machine");
        // Started while this thread is in machine scope: a scope kept for the whole process would
        // make the reader see "machine" too. The join comes before other is read.
        std::thread reader([&other] { other = Read("Key"); });
        reader.join();
        {
            const tarn::win32::CThreadRegistryScope user(RegistryScope::User);
            // The inner scope must give way to the outer one when it ends, not to the default,
            // hence the repeated read after the block.
            EXPECT_EQ(Read("Key"), "user");
        }
        EXPECT_EQ(Read("Key"), "machine");
    }
    EXPECT_EQ(other, "user");
    EXPECT_EQ(Read("Key"), "user");
    EXPECT_EQ(tarn::win32::GetRegistryScope(), RegistryScope::User);
    RegistryScope own = RegistryScope::Machine;
    EXPECT_FALSE(tarn::win32::GetThreadRegistryScope(&own));
}

}  // namespace
