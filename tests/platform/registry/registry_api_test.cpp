/*
 * Drives the registry calls against a temporary registry file and checks both their status codes
 * and the file they leave behind. Most tests create keys under HKEY_CLASSES_ROOT, close them and
 * open them again; others write the file's text themselves first, to see how damaged, missing or
 * hand-written contents are treated. A key handle that a call gives out has to be closed by the
 * test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/win32/registry.h"
#include "tests/platform/support/temp_registry.h"

namespace {

class RegistryApiTest : public ::testing::Test {
protected:
    // Makes the missing parents of the path as well. The caller owns the handle and closes it.
    HKEY Create(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    // key is the caller's to close only when the status is ERROR_SUCCESS.
    LSTATUS Open(const char* path, HKEY& key) {
        return RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key);
    }

    // gtest builds a new fixture object for each test, so each one starts with its own.
    TempRegistry m_Registry;
};

TEST_F(RegistryApiTest, ValuesOfEveryTypeReadBackInBothForms) {
    HKEY key = Create("CLSID\\{Test}\\InprocServer32");
    // The two escaped bytes are one UTF-8 character, U+00E9, which the wide query below must
    // return as a single character. With its terminator the path takes 19 bytes.
    const char path[] = "/opt/tarn/lib\xC3\xA9.so";
    ASSERT_EQ(
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path),
        ERROR_SUCCESS);
    // The size is given in bytes also for the wide call: five characters with the terminator,
    // times the size of wchar_t.
    const wchar_t model[] = L"Both";
    ASSERT_EQ(RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(model), sizeof model),
              ERROR_SUCCESS);
    const DWORD merit = 0x200000;
    ASSERT_EQ(RegSetValueExA(key, "Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit),
                             sizeof merit),
              ERROR_SUCCESS);
    const BYTE blob[] = {0, 1, 0xFE, 0x22, 0x5C, 0x0A};
    ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // A fresh handle, through the leading-backslash form and another case.
    ASSERT_EQ(Open("\\clsid\\{TEST}\\inprocserver32", key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer the call reports only type and size. The size, 19, then serves as the exact
    // capacity for the next query, which names the same default value by "" instead of null.
    ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof path);
    char narrow[64] = {};
    ASSERT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(narrow, path);

    wchar_t wide[64] = {};
    // size is capacity on the way in and length on the way out, so it is set again before a query
    // into another buffer.
    size = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(wide, L"/opt/tarn/lib\u00E9.so");
    size = sizeof wide;
    // Value names match without regard to case, as key names do.
    ASSERT_EQ(RegQueryValueExW(key, L"threadingmodel", nullptr, &type,
                               reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(wide, L"Both");
    EXPECT_EQ(size, sizeof model);

    DWORD number = 0;
    size = sizeof number;
    ASSERT_EQ(
        RegQueryValueExA(key, "Merit", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, merit);

    BYTE read[16] = {};
    // Two bytes cannot hold the six stored, so the call fails but reports 6, which tells the
    // caller how much to offer next time.
    size = 2;
    EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, read, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof blob);
    size = sizeof read;
    ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, read, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(0, std::memcmp(read, blob, sizeof blob));

    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle must be recognised as such and not closed twice.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApiTest, FileIsPrivateToTheUser) {
    RegCloseKey(Create("CLSID"));
    struct stat info {};
    ASSERT_EQ(stat(m_Registry.File().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryApiTest, CreateReportsWhetherTheKeyIsNew) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // Differs from the first path in case only, so it must find that key and not make a second
    // one.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, DeletingKeysAndTrees) {
    RegCloseKey(Create("CLSID\\{X}\\InprocServer32"));
    RegCloseKey(Create("CLSID\\{Y}"));
    HKEY key = nullptr;

    // {X} exists only as the parent of InprocServer32. Deleting a single key is refused while it
    // has subkeys; deleting the tree takes both, and leaves the sibling {Y}.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_SUCCESS);
    EXPECT_EQ(Open("CLSID\\{X}\\InprocServer32", key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open("CLSID\\{X}", key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{X}"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Open("CLSID\\{Y}", key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID\\{Y}"), ERROR_SUCCESS);
    EXPECT_EQ(Open("CLSID\\{Y}", key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApiTest, AnOpenKeyDeletedMeanwhileIsReportedAsDeleted) {
    HKEY key = Create("Gone");
    // The handle stays open while its key goes. It is still a valid handle, so the write reports
    // ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE, and it still has to be closed.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Gone"), ERROR_SUCCESS);
    const DWORD value = 1;
    EXPECT_EQ(
        RegSetValueExA(key, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
        ERROR_KEY_DELETED);
    HKEY reopened = nullptr;
    // The failed write must not have brought the key back.
    EXPECT_EQ(Open("Gone", reopened), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, RejectedRequests) {
    HKEY key = Create("K");
    const DWORD value = 1;
    // A REG_DWORD is four bytes long; a size of 2 is refused.
    EXPECT_EQ(RegSetValueExA(key, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 2),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "V", 0, 7 /* REG_MULTI_SZ */,
                             reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_NOT_SUPPORTED);
    // 0xC3 opens a two-byte UTF-8 sequence, but the terminator follows it.
    const char badUtf8[] = "\xC3";
    EXPECT_EQ(
        RegSetValueExA(key, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>(badUtf8), sizeof badUtf8),
        ERROR_INVALID_PARAMETER);
    HKEY other = nullptr;
    // The path holds two backslashes in a row, and so an empty key name between them.
    EXPECT_EQ(Open("K\\\\Empty", other), ERROR_INVALID_PARAMETER);
    int notAKey = 0;
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(&notAKey), "K", 0, KEY_READ, &other),
              ERROR_INVALID_HANDLE);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, DamagedFileIsReportedAndLeftUnchanged) {
    const std::string damaged = "tarn-registry 1\nkey \"CLSID\nvalue \"x\" sz \"y\"\n";
    m_Registry.Write(damaged);
    HKEY key = nullptr;
    EXPECT_EQ(Open("CLSID", key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{New}", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID"), ERROR_BADDB);
    // Neither the refused create nor the refused delete may rewrite the file, or the user would
    // lose the chance to repair it.
    EXPECT_EQ(m_Registry.Contents(), damaged);
}

// A file that does not begin with the header is no registry, however harmless it looks: it may
// be one cut short, and rewriting it would lose what it held.
TEST_F(RegistryApiTest, FileWithoutTheHeaderIsDamagedAndLeftAsItIs) {
    // In turn: an empty file, a blank line, comments alone, entries without a header, and a header
    // that comes second. The header has to be the very first line.
    for (const std::string damaged :
         {"", "\n", "# comments\n\n# only\n", "key \"CLSID\"\nvalue \"\" sz \"x\"\n",
          "# before the header\ntarn-registry 1\n"}) {
        SCOPED_TRACE(damaged);
        m_Registry.Write(damaged);
        HKEY key = nullptr;
        EXPECT_EQ(Open("CLSID", key), ERROR_BADDB);
        EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{New}", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_BADDB);
        EXPECT_EQ(m_Registry.Contents(), damaged);
    }
}

TEST_F(RegistryApiTest, MissingFileIsAnEmptyRegistry) {
    HKEY key = nullptr;
    // Unlike an empty file, a missing one is no damage: the key is simply not found, and the first
    // create makes the file.
    EXPECT_EQ(Open("CLSID", key), ERROR_FILE_NOT_FOUND);
    RegCloseKey(Create("CLSID\\{New}"));
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // the header.
    EXPECT_EQ(m_Registry.Contents().rfind("tarn-registry 1\n", 0), 0u);
}

TEST_F(RegistryApiTest, FileOthersMayWriteIsNotTrusted) {
    m_Registry.Write("tarn-registry 1\nkey \"CLSID\"\n");
    // The contents stay the same throughout, so the mode alone decides: 0666 lets others write and
    // is refused, 0644 lets them only read and is accepted.
    ASSERT_EQ(chmod(m_Registry.File().c_str(), 0666), 0);
    HKEY key = nullptr;
    EXPECT_EQ(Open("CLSID", key), ERROR_BADDB);
    ASSERT_EQ(chmod(m_Registry.File().c_str(), 0644), 0);
    ASSERT_EQ(Open("CLSID", key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, ChangesKeepEveryOtherEntryOfTheFile) {
    // The file doubles a backslash inside quotes, so the text Other\\Key on disk is the path
    // Other\Key opened below.
    m_Registry.Write(
        "tarn-registry 1\n# written by hand\nkey \"Other\\\\Key\"\nvalue \"Name\" sz \"kept\"\n");
    // Adding a key writes the file anew, and the entry it already had must come along.
    RegCloseKey(Create("Mine"));
    HKEY key = nullptr;
    ASSERT_EQ(Open("Other\\Key", key), ERROR_SUCCESS);
    char text[16] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "kept");
    RegCloseKey(key);
}

}  // namespace
