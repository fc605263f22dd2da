/*
 * Tests the two filter mapper interfaces by registering a filter through them and then reading the
 * registry entry directly. The fixture creates both mappers on a temporary registry, and its
 * helpers fetch the entry's text values or decode its binary FilterData. This way the tests check
 * the stored form as well as the returned codes, including that both interfaces work on the same
 * entry. The last test leaves the registry out and checks the FilterData encoder and decoder
 * against each other.
 */
#include "platform/dshow/filter_mapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/dshow/graph/filter_data.h"
#include "platform/win32/registry.h"
#include "tests/platform/support/temp_registry.h"

namespace {

constexpr CLSID kFilter = {
    0xA3ADE547, 0xB67E, 0x4B97, {0xB8, 0x04, 0x32, 0xC7, 0xBE, 0xA8, 0x58, 0x14}};
constexpr GUID kMajor = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kMinor = {
    0xE436EB84, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// This is the HRESULT form of the Win32 error 2, file not found.
constexpr HRESULT kNotRegistered = HResult(0x80070002);
// The path names the category first and the filter second. The last GUID is kFilter written as
// text, so the two must be changed together.
const std::string kEntry =
    "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{A3ADE547-B67E-4B97-B804-"
    "32C7BEA85814}";

class FilterMapperTest : public ::testing::Test {
protected:
    FilterMapperTest() {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFilterMapper2, reinterpret_cast<void**>(&m_pMapper2)),
                  S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFilterMapper, reinterpret_cast<void**>(&m_pMapper)),
                  S_OK);
    }
    ~FilterMapperTest() override {
        // A failed EXPECT in the constructor does not stop the test, so either pointer may still
        // be null here.
        if (m_pMapper2 != nullptr) m_pMapper2->Release();
        if (m_pMapper != nullptr) m_pMapper->Release();
    }

    bool EntryExists() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kEntry.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }
    // Failures come back as marker texts in angle brackets, so a failed comparison shows whether
    // the key or the value was missing. A value that does not fit in the 128 characters also reads
    // as having no value.
    std::wstring Text(const wchar_t* name) {
        HKEY key = nullptr;
        wchar_t text[128] = {};
        DWORD size = sizeof text;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kEntry.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return L"<no key>";
        }
        const LSTATUS status =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? text : L"<no value>";
    }
    bool Data(tarn::dshow::FilterData& data) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kEntry.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        std::vector<BYTE> bytes(4096);
        // The size goes in as the room available and comes out as the length of the value. The
        // buffer is then cut to that length, because the decoder refuses bytes left over at the
        // end.
        DWORD size = static_cast<DWORD>(bytes.size());
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExW(key, L"FilterData", nullptr, &type, bytes.data(), &size);
        RegCloseKey(key);
        bytes.resize(size);
        return status == ERROR_SUCCESS && type == REG_BINARY &&
               tarn::dshow::DecodeFilterData(bytes, data);
    }

    TempRegistry m_Registry;
    IFilterMapper2* m_pMapper2 = nullptr;
    IFilterMapper* m_pMapper = nullptr;
};

TEST_F(FilterMapperTest, RegisteredFilterLivesUnderItsCategory) {
    REGFILTER2 filter{};
    filter.dwVersion = 1;
    filter.dwMerit = MERIT_DO_NOT_USE;
    // No instance name is given, and the entry is then found under the filter's own CLSID. The
    // category is passed explicitly here; the tests below pass null and find their entry in the
    // same place.
    ASSERT_EQ(m_pMapper2->RegisterFilter(kFilter, L"Tarn MPEG1 Multiplexer (2.0)", nullptr,
                                         &CLSID_LegacyAmFilterCategory, nullptr, &filter),
              S_OK);
    EXPECT_EQ(Text(L"FriendlyName"), L"Tarn MPEG1 Multiplexer (2.0)");
    EXPECT_EQ(Text(L"CLSID"), L"{A3ADE547-B67E-4B97-B804-32C7BEA85814}");
    tarn::dshow::FilterData data;
    ASSERT_TRUE(Data(data));
    EXPECT_EQ(data.merit, MERIT_DO_NOT_USE);
    EXPECT_TRUE(data.pins.empty());

    EXPECT_EQ(m_pMapper2->UnregisterFilter(nullptr, nullptr, kFilter), S_OK);
    EXPECT_FALSE(EntryExists());
    // A second removal must report that nothing is there. The older interface must give the same
    // answer, as it looks at the same entry.
    EXPECT_EQ(m_pMapper2->UnregisterFilter(nullptr, nullptr, kFilter), kNotRegistered);
    EXPECT_EQ(m_pMapper->UnregisterFilter(kFilter), kNotRegistered);
}

TEST_F(FilterMapperTest, PinsOfBothStructureVersionsAreKept) {
    // The second type has no minor type. It must be read back as GUID_NULL rather than be dropped.
    const REGPINTYPES types[] = {{&kMajor, &kMinor}, {&kMajor, nullptr}};
    // In this older pin layout the four booleans stand for rendered, output, zero and many. Only
    // the last is TRUE, so the stored flags must be REG_PINFLAG_B_MANY alone.
    REGFILTERPINS pins[] = {
        {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, TRUE, nullptr, nullptr, 2, types}};
    REGFILTER2 filter{};
    filter.dwVersion = 1;
    filter.dwMerit = MERIT_NORMAL;
    filter.cPins = 1;
    filter.rgPins = pins;
    ASSERT_EQ(m_pMapper2->RegisterFilter(kFilter, L"F", nullptr, nullptr, nullptr, &filter), S_OK);
    tarn::dshow::FilterData data;
    ASSERT_TRUE(Data(data));
    ASSERT_EQ(data.pins.size(), 1u);
    EXPECT_EQ(data.pins[0].name, L"Input");
    EXPECT_EQ(data.pins[0].flags, REG_PINFLAG_B_MANY);
    ASSERT_EQ(data.pins[0].types.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(data.pins[0].types[0].second, kMinor));
    EXPECT_TRUE(IsEqualGUID(data.pins[0].types[1].second, GUID_NULL));

    const REGPINMEDIUM medium = {kMinor, 7, 9};
    // The newer layout carries flags directly and adds mediums and a pin category. It names one
    // type, so only the first entry of types is used.
    REGFILTERPINS2 pins2[] = {{REG_PINFLAG_B_OUTPUT, 1, 1, types, 1, &medium, &kMajor}};
    filter.dwVersion = 2;
    filter.cPins2 = 1;
    filter.rgPins2 = pins2;
    // Registering the same filter again replaces its data: one pin is expected afterwards, not the
    // old one and the new one together.
    ASSERT_EQ(m_pMapper2->RegisterFilter(kFilter, L"F", nullptr, nullptr, nullptr, &filter), S_OK);
    ASSERT_TRUE(Data(data));
    ASSERT_EQ(data.pins.size(), 1u);
    EXPECT_EQ(data.pins[0].flags, REG_PINFLAG_B_OUTPUT);
    ASSERT_EQ(data.pins[0].mediums.size(), 1u);
    EXPECT_EQ(data.pins[0].mediums[0].dw2, 9u);
    EXPECT_TRUE(IsEqualGUID(data.pins[0].category, kMajor));

    // Only the version changes here, so the refusal must come from the unknown number 3.
    filter.dwVersion = 3;
    EXPECT_EQ(m_pMapper2->RegisterFilter(kFilter, L"F", nullptr, nullptr, nullptr, &filter),
              E_INVALIDARG);
    // The pointer is given a non-null value only so that the test can see it being cleared; it is
    // not used as a moniker. The version goes back to 2 so that the refusal is due to the moniker
    // request and not to the version.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(&filter);
    filter.dwVersion = 2;
    EXPECT_EQ(m_pMapper2->RegisterFilter(kFilter, L"F", &moniker, nullptr, nullptr, &filter),
              E_NOTIMPL);
    EXPECT_EQ(moniker, nullptr);
}

TEST_F(FilterMapperTest, OlderMapperBuildsTheSameEntryPinByPin) {
    // The order matters: a pin needs its filter and a type needs its pin. This call comes before
    // the filter exists and must fail.
    EXPECT_EQ(
        m_pMapper->RegisterPin(kFilter, L"In", FALSE, FALSE, FALSE, FALSE, GUID_NULL, nullptr),
        kNotRegistered);
    ASSERT_EQ(m_pMapper->RegisterFilter(kFilter, L"Old", MERIT_UNLIKELY), S_OK);
    // The booleans are rendered, output, zero and many. TRUE, FALSE, TRUE, FALSE must therefore be
    // stored as the renderer and zero flags together.
    ASSERT_EQ(m_pMapper->RegisterPin(kFilter, L"In", TRUE, FALSE, TRUE, FALSE, GUID_NULL, nullptr),
              S_OK);
    ASSERT_EQ(m_pMapper->RegisterPinType(kFilter, L"In", kMajor, kMinor), S_OK);
    // No pin named Out was registered, so the type has nothing to belong to. The single type
    // counted below shows that it did not end up at the pin In.
    EXPECT_EQ(m_pMapper->RegisterPinType(kFilter, L"Out", kMajor, kMinor), kNotRegistered);
    EXPECT_EQ(Text(L"FriendlyName"), L"Old");
    tarn::dshow::FilterData data;
    ASSERT_TRUE(Data(data));
    EXPECT_EQ(data.merit, MERIT_UNLIKELY);
    ASSERT_EQ(data.pins.size(), 1u);
    EXPECT_EQ(data.pins[0].flags, REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_ZERO);
    ASSERT_EQ(data.pins[0].types.size(), 1u);

    // Removing the last pin empties the pin list but leaves the filter's entry in place until the
    // filter itself is unregistered.
    ASSERT_EQ(m_pMapper->UnregisterPin(kFilter, L"In"), S_OK);
    ASSERT_TRUE(Data(data));
    EXPECT_TRUE(data.pins.empty());
    EXPECT_EQ(m_pMapper->UnregisterFilter(kFilter), S_OK);
    EXPECT_FALSE(EntryExists());
}

TEST_F(FilterMapperTest, CategoriesAreListedUnderTheCategoryOfCategories) {
    ASSERT_EQ(m_pMapper2->CreateCategory(kMajor, MERIT_NORMAL, L"Test category"), S_OK);
    HKEY key = nullptr;
    // The second GUID in this path is kMajor as text, since the new category is listed under its
    // own identifier.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                            "CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\"
                            "{73646976-0000-0010-8000-00AA00389B71}",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD merit = 0;
    DWORD size = sizeof merit;
    EXPECT_EQ(
        RegQueryValueExA(key, "Merit", nullptr, nullptr, reinterpret_cast<BYTE*>(&merit), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(merit, MERIT_NORMAL);
    RegCloseKey(key);
}

// The two pins fill different parts of the format: one has a name and a type, the other only a
// medium. The decoder must accept exactly the encoded length.
TEST(FilterDataTest, TruncatedOrPaddedDataIsRefused) {
    tarn::dshow::FilterData data;
    data.merit = 5;
    data.pins.resize(2);
    // The accented letter lies outside ASCII, so the check below shows that names survive encoding
    // with such characters intact.
    data.pins[0].name = L"A\u00E9";
    data.pins[0].types.emplace_back(kMajor, kMinor);
    data.pins[1].mediums.push_back(REGPINMEDIUM{kMajor, 1, 2});
    std::vector<BYTE> bytes;
    ASSERT_TRUE(tarn::dshow::EncodeFilterData(data, bytes));
    tarn::dshow::FilterData decoded;
    ASSERT_TRUE(tarn::dshow::DecodeFilterData(bytes, decoded));
    EXPECT_EQ(decoded.pins[0].name, L"A\u00E9");
    // Each shorter length is tried, from 0 to one byte less than the whole, so a cut at any place
    // inside a field is covered. The failing length is printed.
    for (size_t size = 0; size < bytes.size(); ++size) {
        std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_FALSE(tarn::dshow::DecodeFilterData(cut, decoded)) << size;
    }
    // One byte too many must be refused as well, even though everything before it is valid.
    bytes.push_back(0);
    EXPECT_FALSE(tarn::dshow::DecodeFilterData(bytes, decoded));
    // Only twelve bytes long, with the last four all 0xFF; the decoder has to answer false here
    // too.
    std::vector<BYTE> hugeCount = {2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(tarn::dshow::DecodeFilterData(hugeCount, decoded));
}

}  // namespace
