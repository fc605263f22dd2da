// HKEY_CLASSES_ROOT as the user's registry over the machine's, and the machine scope.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/registry.h"
#include "platform/win32/registry_transaction.h"
#include "tests/platform/support/temp_registry.h"

namespace {

using tarn::win32::RegistryScope;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The inner block closes the stream, so the text is on file before the mode changes. chmod sets
// the mode exactly, where one given at creation would be cut by the umask.
void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Puts key and text between quotes as they are, so neither may hold a quote or a backslash.
// Entry("Both", "user") gives the line key "Both" and below it value "" sz "user", the key's
// default value.
std::string Entry(const char* key, const char* text) {
    return std::string("key \"") + key + "\"\nvalue \"\" sz \"" + text + "\"\n";
}

class RegistryLayersTest : public ::testing::Test {
protected:
    // The scope outlives the fixture, so it is set back here, which also covers a test that an
    // ASSERT ends early in machine scope.
    ~RegistryLayersTest() override { tarn::win32::SetRegistryScope(RegistryScope::User); }

    // The default value of key, or a marker saying why there is none.
    static std::string Read(const char* key) {
        HKEY handle = nullptr;
        const LSTATUS status = RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle);
        // The brackets keep a status apart from stored text: a missing key, ERROR_FILE_NOT_FOUND,
        // reads as "<2>".
        if (status != ERROR_SUCCESS) return "<" + std::to_string(status) + ">";
        char text[256] = {};
        DWORD size = sizeof text;
        const LSTATUS query = RegQueryValueExA(handle, nullptr, nullptr, nullptr,
                                               reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(handle);
        return query == ERROR_SUCCESS ? std::string(text) : "<" + std::to_string(query) + ">";
    }
    // Creates the key if needed and sets its default value, returning the first failure. The
    // handle is closed whether or not the value could be set, and the size counts the terminator:
    // "user" is stored as 5 bytes.
    static LSTATUS Write(const char* key, const char* text) {
        HKEY handle = nullptr;
        LSTATUS status = RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &handle, nullptr);
        if (status != ERROR_SUCCESS) return status;
        status = RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                static_cast<DWORD>(std::strlen(text) + 1));
        RegCloseKey(handle);
        return status;
    }
    // Adds the header, so callers pass entries alone.
    void WriteMachine(const std::string& text, mode_t mode = 0644) {
        WriteFile(m_Registry.MachineFile(), "tarn-registry 1\n" + text, mode);
    }

    TempRegistry m_Registry;
};

TEST_F(RegistryLayersTest, ReadsLookInTheUsersFileFirstThenInTheMachines) {
    // "Both" has a different text in each file, so the answer shows which file gave it.
    WriteMachine(Entry("Both", "machine") + Entry("MachineOnly", "machine"));
    m_Registry.Write("tarn-registry 1\n" + Entry("Both", "user") + Entry("UserOnly", "user"));
    EXPECT_EQ(Read("Both"), "user");
    EXPECT_EQ(Read("UserOnly"), "user");
    EXPECT_EQ(Read("MachineOnly"), "machine");
    EXPECT_EQ(Read("Neither"), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
}

TEST_F(RegistryLayersTest, WritesGoToTheUsersFileAndLeaveTheMachinesAlone) {
    WriteMachine(Entry("Shared", "machine"));
    const std::string machineBefore = ReadFile(m_Registry.MachineFile());
    // The write makes a user's key over the machine's one of the same name, and the delete removes
    // only that. The machine's value then shows through again, yet a second delete finds nothing,
    // since deletes look only in the user's file.
    ASSERT_EQ(Write("Shared", "user"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Shared"), ERROR_SUCCESS);
    EXPECT_EQ(Read("Shared"), "machine");
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Shared"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadFile(m_Registry.MachineFile()), machineBefore);
}

TEST_F(RegistryLayersTest, MachineScopeReadsAndWritesTheMachinesFileAlone) {
    m_Registry.Write("tarn-registry 1\n" + Entry("Mine", "user"));
    const std::string userBefore = m_Registry.Contents();
    // From here the user's file is left out altogether, for reads too, so "Mine" is not found.
    tarn::win32::SetRegistryScope(RegistryScope::Machine);
    EXPECT_EQ(Read("Mine"), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
    ASSERT_EQ(Write("ForEveryone", "machine"), ERROR_SUCCESS);
    EXPECT_EQ(Read("ForEveryone"), "machine");
    struct stat info {};
    ASSERT_EQ(::stat(m_Registry.MachineFile().c_str(), &info), 0);
    // Others may read the machine's file but not write it, and may enter its directory; a private
    // 0600 file would be of no use to them.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(std::filesystem::path(m_Registry.MachineFile()).parent_path().c_str(), &info),
              0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // Back in user scope the machine's entry is seen through the lower layer, while the user's
    // file has not changed.
    tarn::win32::SetRegistryScope(RegistryScope::User);
    EXPECT_EQ(Read("ForEveryone"), "machine");
    EXPECT_EQ(m_Registry.Contents(), userBefore);
}

// A machine file others may change, or one of another user, could redirect every user's
// programs: it is refused, while what the user's own file answers still reads.
TEST_F(RegistryLayersTest, UntrustedMachineFileIsRefusedForWhatItWouldAnswer) {
    m_Registry.Write("tarn-registry 1\n" + Entry("Mine", "user"));
    WriteMachine(Entry("Planted", "machine"), 0666);
    // ERROR_BADDB and not "not found": the lookup got past the user's file and met one it will not
    // use. "Mine" is answered before that point and still reads.
    EXPECT_EQ(Read("Planted"), "<" + std::to_string(ERROR_BADDB) + ">");
    EXPECT_EQ(Read("Mine"), "user");
    // Only root can give a file away. The mode goes back to 0644 first, so the owner is the only
    // reason left to refuse the file.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(m_Registry.MachineFile().c_str(), 0644), 0);
        ASSERT_EQ(::chown(m_Registry.MachineFile().c_str(), 65534, 65534), 0);
        EXPECT_EQ(Read("Planted"), "<" + std::to_string(ERROR_BADDB) + ">");
    }
}

TEST_F(RegistryLayersTest, OneTransactionWritesOnceWhatItsCallsChanged) {
    {
        // While the transaction is open, calls see the changes made before them, though no file
        // exists yet; Commit writes them all together.
        tarn::win32::CRegistryTransaction transaction;
        ASSERT_EQ(transaction.Status(), ERROR_SUCCESS);
        ASSERT_EQ(Write("First", "1"), ERROR_SUCCESS);
        ASSERT_EQ(Write("Second", "2"), ERROR_SUCCESS);
        EXPECT_EQ(Read("First"), "1");
        EXPECT_FALSE(std::filesystem::exists(m_Registry.File()));
        ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(Read("Second"), "2");
    {
        // Ends its scope without Commit, which drops the change.
        tarn::win32::CRegistryTransaction dropped;
        ASSERT_EQ(Write("Third", "3"), ERROR_SUCCESS);
    }
    EXPECT_EQ(Read("Third"), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
}

}  // namespace
