/*
 * Checks the conversions between GUIDs and their braced text in both directions, then the task
 * memory functions that such returned strings depend on. Valid values must survive a round trip,
 * while a short buffer or malformed text must give a defined failure result.
 */
#include <gtest/gtest.h>

#include "platform/com/com_runtime.h"

namespace {

constexpr GUID kFilter = {
    0xA3ADE547, 0xB67E, 0x4B97, {0xB8, 0x04, 0x32, 0xC7, 0xBE, 0xA8, 0x58, 0x14}};

TEST(GuidStringTest, BracedFormRoundTrips) {
    // Zeros and small fields check that leading zeros are kept: a first field of 1 has to print as
    // 00000001.
    const GUID cases[] = {
        kFilter,
        GUID_NULL,
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}};
    for (const GUID& guid : cases) {
        OLECHAR text[kGuidStringChars];
        // The returned count includes the terminating zero: 38 visible characters plus one.
        ASSERT_EQ(StringFromGUID2(guid, text, kGuidStringChars), kGuidStringChars);
        GUID parsed{};
        ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK) << text;
        EXPECT_TRUE(IsEqualGUID(parsed, guid)) << text;
    }
    OLECHAR text[kGuidStringChars];
    StringFromGUID2(kFilter, text, kGuidStringChars);
    EXPECT_STREQ(text, L"{A3ADE547-B67E-4B97-B804-32C7BEA85814}");

    // StringFromCLSID allocates the text itself; the caller owns it and must free it with
    // CoTaskMemFree.
    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(kFilter, &allocated), S_OK);
    EXPECT_STREQ(allocated, text);
    CoTaskMemFree(allocated);

    GUID lower{};
    EXPECT_EQ(CLSIDFromString(L"{a3ade547-b67e-4b97-b804-32c7bea85814}", &lower), S_OK);
    EXPECT_TRUE(IsEqualGUID(lower, kFilter));
}

TEST(GuidStringTest, ShortBufferGetsNothing) {
    OLECHAR text[kGuidStringChars] = {L'x'};
    // One character short leaves no room for the terminator. The call returns 0 and leaves the
    // buffer untouched, which the marker in text[0] shows.
    EXPECT_EQ(StringFromGUID2(kFilter, text, kGuidStringChars - 1), 0);
    EXPECT_EQ(text[0], L'x');
}

TEST(GuidStringTest, MalformedTextIsRefused) {
    // Most entries break one rule of the form: a missing brace, a trailing character, a digit too
    // few, a wrong separator, a non-hex digit or a moved dash that keeps the length right.
    const wchar_t* cases[] = {
        L"",
        L"A3ADE547-B67E-4B97-B804-32C7BEA85814",
        L"{A3ADE547-B67E-4B97-B804-32C7BEA85814",
        L"{A3ADE547-B67E-4B97-B804-32C7BEA85814}x",
        L"{A3ADE547-B67E-4B97-B804-32C7BEA8581}",
        L"{A3ADE547+B67E-4B97-B804-32C7BEA85814}",
        L"{A3ADE54G-B67E-4B97-B804-32C7BEA85814}",
        L"{A3ADE547-B67E-4B97-B80432C7-BEA85814}",
        L"Tarn.Multiplexer",
    };
    for (const wchar_t* text : cases) {
        // Starting from a real GUID shows that a failed parse clears the output instead of leaving
        // the old value.
        GUID parsed = kFilter;
        EXPECT_EQ(CLSIDFromString(text, &parsed), CO_E_CLASSSTRING) << text;
        EXPECT_TRUE(IsEqualGUID(parsed, GUID_NULL)) << text;
    }
    GUID parsed{};
    EXPECT_EQ(CLSIDFromString(nullptr, &parsed), CO_E_CLASSSTRING);
}

TEST(TaskMemoryTest, ReallocPreservesAndZeroFrees) {
    auto* bytes = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(bytes, nullptr);
    // Four bytes take in the terminating zero, which the string comparison after the move relies
    // on.
    std::memcpy(bytes, "abc", 4);
    bytes = static_cast<char*>(CoTaskMemRealloc(bytes, 4096));
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, "abc");
    // Size 0 frees the block and returns null, so bytes must not be used or freed afterwards.
    // Allocating 0 bytes differs: it gives a real pointer that still has to be freed.
    EXPECT_EQ(CoTaskMemRealloc(bytes, 0), nullptr);
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
}

}  // namespace
