/*
 * Checks the registry's text format by itself, from key trees to text and back, without files or
 * handles. Trees with awkward contents must survive serialising and parsing, damaged texts must be
 * refused with the number of the offending line, and randomly changed texts must either be refused
 * or settle into a stable form. The round trips rely on the serialiser giving the same text for
 * equal trees, so texts can be compared in place of trees.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/win32/registry_tree.h"

namespace {

using namespace tarn::win32::registry;

// Creates the keys along the path, outermost first, and returns the last; whether it was new is
// not passed on.
CKey* MakeKey(CKey& root, std::initializer_list<std::wstring> path) {
    bool created = false;
    return CreateKey(root, std::vector<std::wstring>(path), &created);
}

TEST(RegistryTextTest, AwkwardNamesAndDataSurviveTheRoundTrip) {
    CKey root;
    CKey* key = MakeKey(root, {L"CLSID", L"we\"ird key\u00E9", L"tab\there"});
    ASSERT_NE(key, nullptr);
    Value text;
    // Characters with a meaning in the format: a line break would end the entry, a backslash
    // starts an escape and a quote ends the string.
    text.name = L"line\nbreak \\ \"quoted\"";
    text.type = kRegSz;
    text.text = L"C:\\path\r\n\x01\x7F\u4E2D";
    key->AddValue(text);
    Value number;
    number.name = L"";
    number.type = kRegDword;
    number.number = 0xDEADBEEF;
    key->AddValue(number);
    Value blob;
    blob.name = L"Blob";
    blob.type = kRegBinary;
    key->AddValue(blob);  // empty data
    // A key with neither values nor subkeys must be written too, or it would be lost.
    MakeKey(root, {L"Empty"});

    std::string serialized;
    ASSERT_TRUE(SerializeRegistryText(root, serialized));
    CKey parsed;
    ParseError error;
    ASSERT_TRUE(ParseRegistryText(serialized, parsed, error)) << error.line << ": " << error.reason;
    // The names differ from those created only in the case of their ASCII letters, so the parsed
    // tree must keep the lookup's disregard of case.
    CKey* found = FindKey(parsed, {L"clsid", L"WE\"IRD KEY\u00E9", L"TAB\tHERE"});
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->Values().size(), 3u);
    EXPECT_EQ(found->Values()[0].name, text.name);
    EXPECT_EQ(found->Values()[0].text, text.text);
    EXPECT_EQ(found->Values()[1].number, 0xDEADBEEFu);
    EXPECT_TRUE(found->Values()[2].bytes.empty());
    EXPECT_NE(FindKey(parsed, {L"Empty"}), nullptr);

    std::string again;
    // Comparing whole texts also catches losses in what the checks above do not look at.
    ASSERT_TRUE(SerializeRegistryText(parsed, again));
    EXPECT_EQ(again, serialized);
}

// line counts from 1 and is where the parser must report the damage.
struct DamagedCase {
    const char* text;
    size_t line;
};

class DamagedTextTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedTextTest, IsRefusedWithItsLine) {
    CKey root;
    ParseError error;
    EXPECT_FALSE(ParseRegistryText(GetParam().text, root, error));
    EXPECT_EQ(error.line, GetParam().line);
    EXPECT_FALSE(error.reason.empty());
    // A refused text must leave nothing behind, even when valid lines came before the damage.
    EXPECT_TRUE(root.Subkeys().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedTextTest,
    ::testing::Values(
        DamagedCase{"garbage\n", 1}, DamagedCase{"tarn-registry 2\n", 1}, DamagedCase{"", 1},
        DamagedCase{"\n\n", 1}, DamagedCase{"# comment\n", 1},
        DamagedCase{"# comment\ntarn-registry 1\n", 1}, DamagedCase{"key \"A\"\n", 1},
        DamagedCase{"tarn-registry 1\nvalue \"a\" sz \"b\"\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"A\nkey \"B\"\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"A\" extra\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"A\\\\\\\\B\"\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"A\\q\"\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"A\\x0\"\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"A\\x00\"\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"\xC3\x28\"\n", 2},
        DamagedCase{"tarn-registry 1\nkey \"A\"\nvalue \"v\" dword 12\n", 3},
        DamagedCase{"tarn-registry 1\nkey \"A\"\nvalue \"v\" dword 0x123456789\n", 3},
        DamagedCase{"tarn-registry 1\nkey \"A\"\nvalue \"v\" binary \"abc\"\n", 3},
        DamagedCase{"tarn-registry 1\nkey \"A\"\nvalue \"v\" qword 0x1\n", 3},
        DamagedCase{"tarn-registry 1\nkey \"A\"\nvalue \"v\" sz \"x\"\nvalue \"V\" sz \"y\"\n", 4},
        DamagedCase{"tarn-registry 1\nkey \"A\"\nvalue \"v\" sz\n", 3},
        DamagedCase{"tarn-registry 1\nkey  \"A\"\n", 2}),
    // Named by position: the default name prints the case's bytes, a pointer among them.
    [](const ::testing::TestParamInfo<DamagedCase>& param) {
        return "Case" + std::to_string(param.index);
    });

TEST(RegistryTextTest, OverDeepPathsAreRefused) {
    std::string path;
    // Runs to kMaxDepth inclusive, so the path has kMaxDepth + 1 names, one too many. The literal
    // puts two backslashes into the file, which unescape to one separator.
    for (size_t i = 0; i <= kMaxDepth; ++i) path += i == 0 ? "k" : "\\\\k";
    CKey root;
    ParseError error;
    EXPECT_FALSE(ParseRegistryText("tarn-registry 1\nkey \"" + path + "\"\n", root, error));
    EXPECT_EQ(error.line, 2u);
}

// Random damage never crashes the reader, and whatever it accepts it writes back stably.
TEST(RegistryTextTest, MutatedFilesAreReadSafely) {
    CKey root;
    CKey* key = MakeKey(root, {L"CLSID", L"{A3ADE547-B67E-4B97-B804-32C7BEA85814}"});
    Value value;
    value.name = L"FilterData";
    value.type = kRegBinary;
    value.bytes = {2, 0, 0, 0, 0, 0, 0x20, 0};
    key->AddValue(value);
    // Starts afresh, so the bytes and the name of the value before do not carry over; this one is
    // the default value.
    value = Value{};
    value.type = kRegSz;
    value.text = L"Tarn \"MPEG1\"\\Multiplexer";
    key->AddValue(value);
    std::string original;
    ASSERT_TRUE(SerializeRegistryText(root, original));

    // The fixed seed gives the same edits on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    // Characters the format gives a meaning to, and bytes that make UTF-8 invalid. The -1 where it
    // is indexed leaves out the terminator.
    const char alphabet[] = "\"\\\n x0k\xC3\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string text = original;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // At most four characters are erased in a round, far fewer than the text has, so
            // size() is never 0 here.
            const size_t pos = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text[pos] = alphabet[random() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    text.erase(pos, 1);
                    break;
                default:
                    text.insert(pos, 1, alphabet[random() % (sizeof alphabet - 1)]);
            }
        }
        CKey parsed;
        ParseError error;
        // Refusing a changed text is a correct outcome; only accepted ones are checked further.
        if (!ParseRegistryText(text, parsed, error)) continue;
        std::string first;
        std::string second;
        CKey reparsed;
        // Compares the first writing with the second, not with the changed text, since an accepted
        // text need not be in the form the serialiser writes.
        ASSERT_TRUE(SerializeRegistryText(parsed, first));
        ASSERT_TRUE(ParseRegistryText(first, reparsed, error)) << first;
        ASSERT_TRUE(SerializeRegistryText(reparsed, second));
        EXPECT_EQ(first, second);
    }
}

}  // namespace
