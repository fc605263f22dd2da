/*
 * Checks a Win32 style file, directory, temporary path and process heap interface that works on
 * POSIX files. Win32 results and GetLastError codes are compared along with what the disk shows:
 * mode bits, link counts and UTF-8 names. FileTest gives each test a scratch directory and reports
 * files left in it, so tests either open files with delete on close or delete them by name. The
 * heap test at the end stands alone and needs no directory.
 */
#include "platform/win32/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/win32/heap.h"
#include "platform/win32/last_error.h"
#include "platform/win32/temp_path.h"
#include "tests/support/scoped_temp_dir.h"

namespace {

class FileTest : public ::testing::Test {
protected:
    void TearDown() override {
        // ADD_FAILURE does not stop the loop, so each leftover gets its own message.
        for (const std::string& name : m_Dir.Files()) ADD_FAILURE() << "left behind: " << name;
    }

    std::string PathOf(const char* name) const { return m_Dir.Path() + "/" + name; }

    tarn::testing::ScopedTempDir m_Dir;
};

// CREATE_ALWAYS lets this serve both for a name that GetTempFileNameA has already created and for
// a fresh one.
HANDLE OpenTemporary(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST_F(FileTest, TempPathFollowsTmpdirWithATrailingSlash) {
    char path[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, path);
    EXPECT_EQ(std::string(path), m_Dir.Path() + "/");
    // On success the length leaves out the terminator: the directory plus one slash.
    EXPECT_EQ(length, m_Dir.Path().size() + 1);

    char tiny[4] = "abc";
    // When the buffer is too small, the result is the size needed with the terminator, one more
    // than above, and the buffer stays untouched. For a directory of 10 characters that is 11 on
    // success and 12 here.
    EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), m_Dir.Path().size() + 2);
    EXPECT_STREQ(tiny, "abc");
}

TEST_F(FileTest, TempFileNameMakesAPrivateFileThatDeleteOnCloseUnlinksAtOnce) {
    char path[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, path), 0u);
    char name[MAX_PATH];
    // A unique number of 0 makes the function pick one and create the file. Only three letters of
    // the prefix are used, hence "TBu" below.
    ASSERT_NE(GetTempFileNameA(path, "TBuf", 0, name), 0u);
    const std::string prefix = m_Dir.Path() + "/TBu";
    EXPECT_EQ(std::string(name).rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(std::string(name).substr(std::strlen(name) - 4), ".tmp");
    struct stat info {};
    ASSERT_EQ(::stat(name, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    HANDLE file = OpenTemporary(name);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The name is already gone although the handle is open. The open descriptor keeps the
    // contents, so the write below still works.
    EXPECT_TRUE(m_Dir.Files().empty());
    const char text[] = "kept while open";
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file, text, sizeof text, &moved, nullptr));
    EXPECT_EQ(moved, sizeof text);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, DeleteOnCloseCreatesWithMode0600) {
    HANDLE file = OpenTemporary(PathOf("fresh"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct stat info {};
    // There is no name left to pass to stat, so the descriptor is asked. A link count of zero
    // proves that the file was unlinked on opening.
    ASSERT_EQ(::fstat(tarn::win32::HandleAs<tarn::win32::CFileObject>(file)->Descriptor(), &info),
              0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_nlink, 0u);
    CloseHandle(file);
}

TEST_F(FileTest, TransfersPastFourGibibytesInASparseFile) {
    HANDLE file = OpenTemporary(PathOf("sparse"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Ten bytes below 4 GiB, so the 20 bytes written straddle the limit and end at 4294967306. An
    // offset cut to 32 bits would wrap round to 10.
    const LONGLONG offset = (1LL << 32) - 10;
    char data[20];
    // The letters a to t are all different, so a shifted or partly repeated transfer shows up in
    // the comparison.
    for (int i = 0; i < 20; ++i) data[i] = static_cast<char>('a' + i);

    LARGE_INTEGER position;
    position.QuadPart = offset;
    LARGE_INTEGER reached{};
    ASSERT_TRUE(SetFilePointerEx(file, position, &reached, FILE_BEGIN));
    EXPECT_EQ(reached.QuadPart, offset);
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file, data, sizeof data, &moved, nullptr));
    EXPECT_EQ(moved, sizeof data);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, offset + 20);

    char back[20] = {};
    ASSERT_TRUE(SetFilePointerEx(file, position, nullptr, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(file, back, sizeof back, &moved, nullptr));
    EXPECT_EQ(moved, sizeof back);
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);

    // The end of the file is where the pointer is: cut back below 4 GiB.
    position.QuadPart = 100;
    ASSERT_TRUE(SetFilePointerEx(file, position, nullptr, FILE_BEGIN));
    // Takes no size of its own, so the pointer has to be moved first.
    ASSERT_TRUE(SetEndOfFile(file));
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 100);
    CloseHandle(file);
}

TEST_F(FileTest, ReadsAtTheEndAndEmptyTransfersMoveNothing) {
    HANDLE file = OpenTemporary(PathOf("short"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Preset so that the check proves an empty write stores zero.
    DWORD moved = 99;
    ASSERT_TRUE(WriteFile(file, "abc", 0, &moved, nullptr));
    EXPECT_EQ(moved, 0u);
    ASSERT_TRUE(WriteFile(file, "abc", 3, &moved, nullptr));

    LARGE_INTEGER start{};
    ASSERT_TRUE(SetFilePointerEx(file, start, nullptr, FILE_BEGIN));
    char back[10] = {};
    // Ten bytes are asked for and three are there: a short read succeeds, and only the count
    // tells.
    ASSERT_TRUE(ReadFile(file, back, sizeof back, &moved, nullptr));
    EXPECT_EQ(moved, 3u);
    EXPECT_STREQ(back, "abc");
    // Reading at the end is a success with a count of zero, so a read loop must stop on the count
    // and not on the return value.
    ASSERT_TRUE(ReadFile(file, back, sizeof back, &moved, nullptr));
    EXPECT_EQ(moved, 0u);
    CloseHandle(file);
}

TEST_F(FileTest, PositionedTransfersLeaveTheFilePointerAndCheckTheirOffset) {
    HANDLE file = OpenTemporary(PathOf("positioned"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file, "head", 4, &moved, nullptr));
    // Past the end: the gap reads as zeros, and the pointer stays after "head".
    const LONGLONG far = (1LL << 32) + 6;
    ASSERT_TRUE(WriteFileAt(file, far, "tail", 4, &moved));
    EXPECT_EQ(moved, 4u);
    // Lands at offset 4, directly after "head", because the positioned write did not move the
    // pointer.
    ASSERT_TRUE(WriteFile(file, "!", 1, &moved, nullptr));

    char back[8] = {};
    ASSERT_TRUE(ReadFileAt(file, 0, back, 5, &moved));
    EXPECT_EQ(moved, 5u);
    EXPECT_STREQ(back, "head!");
    // Starts two bytes before "tail": two zeros from the gap and four letters make 6, although 8
    // were asked for.
    ASSERT_TRUE(ReadFileAt(file, far - 2, back, sizeof back, &moved));
    EXPECT_EQ(moved, 6u);
    // The explicit length is needed because the text begins with zero bytes.
    EXPECT_EQ(std::string(back, 6), std::string("\0\0tail", 6));
    LARGE_INTEGER here{};
    ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{}, &here, FILE_CURRENT));
    // Four bytes of "head" and one of "!"; none of the positioned calls counted.
    EXPECT_EQ(here.QuadPart, 5);

    moved = 99;
    EXPECT_FALSE(ReadFileAt(file, -1, back, 1, &moved));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(moved, 0u);
    EXPECT_FALSE(WriteFileAt(file, -1, "x", 1, &moved));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // Handle and offset are both bad here; the handle is checked first and decides the error.
    EXPECT_FALSE(WriteFileAt(INVALID_HANDLE_VALUE, -1, "x", 1, &moved));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(file);
}

TEST_F(FileTest, DispositionsAndTheirErrors) {
    const std::string name = PathOf("plain");
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file, "12345", 5, &moved, nullptr));
    char back[4];
    // The handle was opened with GENERIC_WRITE only.
    EXPECT_FALSE(ReadFile(file, back, sizeof back, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(file);

    EXPECT_EQ(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0,
                       nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The call succeeded, yet the last error is set: this is how a caller learns that OPEN_ALWAYS
    // found the file and did not create it. The five bytes are kept.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5);
    LARGE_INTEGER back10;
    back10.QuadPart = -10;
    // The pointer is at 0 in a newly opened file, so moving back by 10 would go below the start.
    EXPECT_FALSE(SetFilePointerEx(file, back10, nullptr, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CloseHandle(file);

    file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The same code as for OPEN_ALWAYS, but this time the old contents are gone.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 0);
    // Gives the file a length again, so that the next disposition has something to cut.
    ASSERT_TRUE(WriteFile(file, "abc", 3, &moved, nullptr));
    CloseHandle(file);

    file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // TRUNCATE_EXISTING can only succeed on an existing file, so it reports no
    // ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 0);
    CloseHandle(file);

    EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileA(name.c_str()));
    EXPECT_FALSE(DeleteFileA(name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, MissingNamesAndDirectoriesGiveTheirCodes) {
    struct Case {
        std::string name;
        DWORD disposition;
        DWORD error;
    };
    // A missing last part gives "file not found", a missing directory before it gives "path not
    // found", even when creating. Opening a directory as a file is denied.
    const Case cases[] = {
        {PathOf("absent"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {PathOf("no-dir/absent"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {PathOf("no-dir/new"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {m_Dir.Path(), OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {m_Dir.Path(), OPEN_ALWAYS, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreateFileA(c.name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, WideNamesAreUtf8OnDisk) {
    // Widening byte by byte is right only while the scratch directory's path is plain ASCII.
    const std::wstring wide = std::wstring(m_Dir.Path().begin(), m_Dir.Path().end()) +
                              L"/Verzeichnis-\u00e4\u20ac\U0001F600";
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    // The narrow name spells out the expected bytes: two for U+00E4, three for U+20AC and four for
    // U+1F600.
    EXPECT_EQ(GetFileAttributesA(
                  (m_Dir.Path() + "/Verzeichnis-\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80").c_str()),
              FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(wide.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(CreateDirectoryW(wide.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    const std::wstring file = wide + L"/f\u00fcr.txt";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(file.c_str()));

    // The parent "missing" does not exist, and CreateDirectoryW makes only the last level.
    const std::wstring orphan = wide + L"/missing/child";
    EXPECT_FALSE(CreateDirectoryW(orphan.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(orphan.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // A lone surrogate has no UTF-8 form, so the name is refused as invalid before any lookup
    // could report it as missing.
    const wchar_t surrogate[] = {L'/', L't', L'm', L'p', L'/', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(GetFileAttributesW(surrogate), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FileTest, TempFileNameFailsInAMissingDirectoryAndForLongNames) {
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(PathOf("gone").c_str(), "TBuf", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // The slash, "TBu" and ".tmp" add 8 characters, which already makes MAX_PATH and leaves no
    // room for the number or the terminator.
    const std::string longPath(MAX_PATH - 8, 'x');
    EXPECT_EQ(GetTempFileNameA(longPath.c_str(), "TBuf", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    // With a number given, the name is only composed and no file is made, so the directory need
    // not exist. The name uses the low 16 bits, 34AB, while the whole number is returned.
    EXPECT_EQ(GetTempFileNameA("/some/dir", "TBuf", 0x1234AB, name), 0x1234ABu);
    EXPECT_STREQ(name, "/some/dir/TBu34AB.tmp");
}

TEST(ProcessHeap, AllocatesResizesAndFrees) {
    HANDLE heap = GetProcessHeap();
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    std::memset(block, 0x5A, 64);
    block = static_cast<unsigned char*>(HeapReAlloc(heap, 0, block, 4096));
    ASSERT_NE(block, nullptr);
    // Growing may move the block, but the first 64 bytes must come along. The rest is not checked,
    // since no zeroing was asked for.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0x5A) << i;
    EXPECT_TRUE(HeapFree(heap, 0, block));

    // An empty allocation still gives a real pointer, so null always means failure, and it has to
    // be freed like any other.
    void* empty = HeapAlloc(heap, 0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, empty));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    // Any address other than the process heap's handle is refused.
    int notAHeap = 0;
    EXPECT_EQ(HeapAlloc(&notAHeap, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
