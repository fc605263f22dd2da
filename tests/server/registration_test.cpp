/*
 * Checks what registering and unregistering a server module leave in the registry: the entries of
 * a first registration, the version rule between two copies, and whose registration an unregister
 * call may remove. Tests make copies of the module with chosen version numbers, and RegisterFrom
 * or UnregisterFrom loads one for a single call. The result is read back value by value, or the
 * registry's whole contents are compared with a snapshot taken before the call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dshow/graph/filter_data.h"
#include "platform/win32/registry.h"
#include "registry_entries.h"
#include "server_module.h"
#include "tests/platform/support/temp_registry.h"
#include "tests/security/child_process.h"

namespace {

using server_test::CLoadedServer;
using server_test::CopyModuleWithVersion;

using server_test::kClassKey;
using server_test::kFilterKey;
using server_test::KeyExists;
using server_test::kServerKey;
using server_test::Text;

// Creates the key with any missing parents, so a test can write the server key into an empty
// registry. A null name sets the key's default value, which is where the module path is kept.
bool SetText(const std::string& path, const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size of a REG_SZ value includes its terminating null, hence the added 1.
    const LSTATUS status =
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// True only if the value exists, is binary and can be decoded. A value of more than 4096 bytes
// does not fit the buffer, so the query fails and the result is false.
bool ReadFilterData(tarn::dshow::FilterData& data) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFilterKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<BYTE> bytes(4096);
    DWORD cbData = static_cast<DWORD>(bytes.size());
    DWORD dwType = 0;
    const LSTATUS status =
        RegQueryValueExA(key, "FilterData", nullptr, &dwType, bytes.data(), &cbData);
    RegCloseKey(key);
    // The query has set cbData to the length of the value, and the decoder must not see the unused
    // rest of the buffer.
    bytes.resize(cbData);
    return status == ERROR_SUCCESS && dwType == REG_BINARY &&
           tarn::dshow::DecodeFilterData(bytes, data);
}

class RegistrationTest : public testing::Test {
protected:
    // A copy of the module at dir/libtarnmpeg1mux.so under the test's directory, with the
    // version a.b.c.d.
    std::string Copy(const std::string& dir, WORD a, WORD b, WORD c, WORD d) {
        const std::string path = m_Registry.Directory() + "/" + dir + "/libtarnmpeg1mux.so";
        EXPECT_TRUE(CopyModuleWithVersion(path, a, b, c, d)) << path;
        return path;
    }
    // Loads the module at path, registers or unregisters it and unloads it again.
    static HRESULT RegisterFrom(const std::string& path) {
        CLoadedServer server(path);
        // Without a loaded module the entry points are null, so the failure is returned before any
        // of them is called.
        return server.Loaded() ? server.Register() : E_FAIL;
    }
    static HRESULT UnregisterFrom(const std::string& path) {
        CLoadedServer server(path);
        return server.Loaded() ? server.Unregister() : E_FAIL;
    }

    TempRegistry m_Registry;
};

TEST_F(RegistrationTest, CleanRegistryGetsServerKeysAndFilterData) {
    const std::string path = server_test::BuiltModulePath();
    ASSERT_EQ(S_OK, RegisterFrom(path));

    EXPECT_EQ("Tarn MPEG1 Multiplexer (2.0)", Text(kClassKey, nullptr));
    EXPECT_EQ(path, Text(kServerKey, nullptr));
    EXPECT_EQ("Both", Text(kServerKey, "ThreadingModel"));

    EXPECT_EQ("Tarn MPEG1 Multiplexer (2.0)", Text(kFilterKey, "FriendlyName"));
    EXPECT_EQ(server_test::kMuxClsidText, Text(kFilterKey, "CLSID"));
    tarn::dshow::FilterData data;
    ASSERT_TRUE(ReadFilterData(data));
    // With this merit the graph builder does not pick the filter on its own. It has to be asked
    // for by name or CLSID.
    EXPECT_EQ(static_cast<DWORD>(MERIT_DO_NOT_USE), data.merit);
    EXPECT_TRUE(data.pins.empty());
}

TEST_F(RegistrationTest, RegisteringAgainFromTheSameFileSucceeds) {
    const std::string path = Copy("copy", 1, 0, 0, 9);
    ASSERT_EQ(S_OK, RegisterFrom(path));
    const std::string first = m_Registry.Contents();
    ASSERT_EQ(S_OK, RegisterFrom(path));
    // Comparing everything also catches a duplicated or reordered entry, which the path check
    // below would miss.
    EXPECT_EQ(first, m_Registry.Contents());
    EXPECT_EQ(path, Text(kServerKey, nullptr));
}

TEST_F(RegistrationTest, HigherRegisteredVersionIsKept) {
    struct Case {
        WORD version[4];
        bool bReplaces;
    };
    const Case cases[] = {
        {{1, 0, 0, 8}, false}, {{0, 9, 0, 20}, false},  // the high word decides first
        {{1, 0, 0, 9}, true},  {{1, 0, 0, 10}, true},  {{2, 0, 0, 0}, true},
    };
    // The registered copy and the others differ in the case of a directory name only: on this
    // file system those are two files.
    const std::string registered = Copy("copy", 1, 0, 0, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version[0] << "." << c.version[1] << "."
                                        << c.version[2] << "." << c.version[3]);
        ASSERT_EQ(S_OK, RegisterFrom(registered));
        const std::string before = m_Registry.Contents();
        const std::string other =
            Copy("COPY", c.version[0], c.version[1], c.version[2], c.version[3]);

        // Leaving a higher version in place is a success as well, so the return value does not
        // tell the two outcomes apart. Only the registry does.
        EXPECT_EQ(S_OK, RegisterFrom(other));
        if (c.bReplaces) {
            EXPECT_EQ(other, Text(kServerKey, nullptr));
            EXPECT_TRUE(KeyExists(kFilterKey));
        } else {
            EXPECT_EQ(before, m_Registry.Contents());
        }
    }
}

TEST_F(RegistrationTest, RegisteredFileThatIsGoneIsReplaced) {
    const std::string registered = Copy("newer", 1, 0, 0, 10);
    ASSERT_EQ(S_OK, RegisterFrom(registered));
    ASSERT_TRUE(std::filesystem::remove(registered));

    const std::string older = Copy("older", 1, 0, 0, 8);
    EXPECT_EQ(S_OK, RegisterFrom(older));
    EXPECT_EQ(older, Text(kServerKey, nullptr));
}

TEST_F(RegistrationTest, UnregisteringRemovesOnlyTheOwnRegistration) {
    const std::string registered = Copy("copy", 1, 0, 0, 9);
    const std::string other = Copy("COPY", 1, 0, 0, 10);
    ASSERT_EQ(S_OK, RegisterFrom(registered));
    const std::string before = m_Registry.Contents();

    EXPECT_EQ(S_OK, UnregisterFrom(other));
    EXPECT_EQ(before, m_Registry.Contents());

    EXPECT_EQ(S_OK, UnregisterFrom(registered));
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_FALSE(KeyExists(kFilterKey));
}

TEST_F(RegistrationTest, RegisteredPathSpeltAnotherWayIsTheSameFile) {
    const std::string path = Copy("copy", 1, 0, 0, 9);
    ASSERT_EQ(S_OK, RegisterFrom(path));
    // Resolves to the same file as path although the text differs, so comparing the strings would
    // take it for someone else's registration.
    const std::string spelling = m_Registry.Directory() + "/copy/../copy/./libtarnmpeg1mux.so";
    ASSERT_TRUE(SetText(kServerKey, nullptr, spelling));

    EXPECT_EQ(S_OK, UnregisterFrom(path));
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_FALSE(KeyExists(kFilterKey));
}

TEST_F(RegistrationTest, UnregisteringWhatIsMissingSucceeds) {
    const std::string path = server_test::BuiltModulePath();
    // The registry is still empty here: having nothing to remove is a success.
    EXPECT_EQ(S_OK, UnregisterFrom(path));
    EXPECT_FALSE(KeyExists(kClassKey));

    // Server keys left without filter data (or the other way round) are removed all the same.
    ASSERT_TRUE(SetText(kClassKey, nullptr, "Tarn MPEG1 Multiplexer (2.0)"));
    // The path must be the module's own, as a server key that names another existing file would be
    // left alone.
    ASSERT_TRUE(SetText(kServerKey, nullptr, path));
    EXPECT_EQ(S_OK, UnregisterFrom(path));
    EXPECT_FALSE(KeyExists(kClassKey));
}

TEST_F(RegistrationTest, RegisteredPathWithoutAFileIsUnregistered) {
    // A path that leads to no file belongs to no other copy, so any module may clear the entry
    // away.
    ASSERT_TRUE(SetText(kServerKey, nullptr, m_Registry.Directory() + "/gone/libtarnmpeg1mux.so"));
    EXPECT_EQ(S_OK, UnregisterFrom(server_test::BuiltModulePath()));
    EXPECT_FALSE(KeyExists(kClassKey));
}

// A FIFO or a device at the registered path must not hang the guard's version read: such a
// path holds no module, so registration goes ahead.
TEST_F(RegistrationTest, FifoOrDeviceAtTheRegisteredPathIsReplacedWithoutBlocking) {
    const std::string fifo = m_Registry.Directory() + "/planted.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and reading /dev/zero never comes to
    // an end. Each would trap a version read that treats the path as an ordinary file.
    for (const std::string& planted : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(planted);
        // Puts the special path back for the second round, because the first one left the module's
        // own path here.
        ASSERT_TRUE(SetText(kServerKey, nullptr, planted));
        const std::string module = server_test::BuiltModulePath();
        // The registration runs in a process of its own. What it wrote is then read from this one,
        // as both use the same registry file.
        EXPECT_EQ(tarn::testing::RunInChild([&] { return RegisterFrom(module) == S_OK; }), 0);
        EXPECT_EQ(module, Text(kServerKey, nullptr));
    }
}

}  // namespace
