// The filter mapper run-time object, answering CLSID_FilterMapper2 and CLSID_FilterMapper.
#include "platform/dshow/filter_mapper.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/com/guid_string.h"
#include "platform/com/runtime_classes.h"
#include "platform/dshow/graph/filter_data.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_key_holder.h"

namespace {

using tarn::dshow::FilterData;
using tarn::dshow::FilterPinData;

// Equals the code ReadEntry returns for a missing key, so callers can tell an unregistered filter
// from other failures. It is also returned for a pin that is not there.
constexpr HRESULT kNotRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

std::wstring GuidText(REFGUID guid) {
    // StringFromGUID2 writes 38 characters, braces and dashes included, plus a terminator, so the
    // buffer needs at least 39.
    OLECHAR text[kGuidStringChars];
    StringFromGUID2(guid, text, kGuidStringChars);
    return text;
}

// Builds a path below HKEY_CLASSES_ROOT of the form CLSID\{category}\Instance\name. The instance
// is often a GUID in text form, but may be a name chosen by the caller.
std::wstring InstancePath(REFCLSID category, const std::wstring& instance) {
    return L"CLSID\\" + GuidText(category) + L"\\Instance\\" + instance;
}

LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    // The registry expects the size of REG_SZ data in bytes with the terminator counted: with
    // 2-byte characters, "abc" is (3 + 1) * 2 = 8 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Writes one filter's entry: its name (unless null), class identifier and filter data.
HRESULT WriteEntry(const std::wstring& path, REFCLSID filter, const wchar_t* name,
                   const FilterData& data) {
    std::vector<BYTE> bytes;
    // Encoding comes before the key is created, so data that cannot be encoded leaves the registry
    // untouched.
    if (!tarn::dshow::EncodeFilterData(data, bytes)) return E_INVALIDARG;
    CRegKeyHolder key;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, key.Address(), nullptr);
    // A null name leaves the stored FriendlyName alone; the pin methods use this to rewrite only
    // the filter data. From here on, the first failed step skips the rest and its status is what
    // gets returned.
    if (status == ERROR_SUCCESS && name != nullptr)
        status = SetText(key.Get(), L"FriendlyName", name);
    if (status == ERROR_SUCCESS) status = SetText(key.Get(), L"CLSID", GuidText(filter));
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key.Get(), L"FilterData", 0, REG_BINARY, bytes.data(),
                                static_cast<DWORD>(bytes.size()));
    }
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Reads a filter's data; 0x80070002 when the filter has no entry, E_FAIL when its data is
// damaged.
HRESULT ReadEntry(const std::wstring& path, FilterData& data) {
    CRegKeyHolder key;
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Address());
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    DWORD type = REG_NONE;
    DWORD size = 0;
    status = RegQueryValueExW(key.Get(), L"FilterData", nullptr, &type, nullptr, &size);
    // The key exists but holds no filter data yet. That counts as a registered filter without
    // pins, not as an error.
    if (status == ERROR_FILE_NOT_FOUND) {
        data = FilterData{};
        return S_OK;
    }
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    std::vector<BYTE> bytes(size);
    status = RegQueryValueExW(key.Get(), L"FilterData", nullptr, &type, bytes.data(), &size);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    // The value may have become shorter between the two queries, so the buffer is cut to the size
    // the second one reported. A value that grew makes the second query fail instead.
    bytes.resize(size);
    if (type != REG_BINARY || !tarn::dshow::DecodeFilterData(bytes, data)) return E_FAIL;
    return S_OK;
}

HRESULT DeleteEntry(const std::wstring& path) {
    // RegDeleteTreeW removes the key together with its values and subkeys. A missing key comes
    // back as the same code as kNotRegistered.
    return HRESULT_FROM_WIN32(static_cast<DWORD>(RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str())));
}

// Compares names exactly and returns the first match, or null. The pointer leads into data.pins,
// so it must not be used after pins are added or erased.
FilterPinData* FindPin(FilterData& data, const wchar_t* name) {
    for (FilterPinData& pin : data.pins) {
        if (pin.name == name) return &pin;
    }
    return nullptr;
}

// Reports running out of memory in the standard containers as E_OUTOFMEMORY instead of an
// exception crossing the COM boundary.
template <class Call>
HRESULT WithoutExceptions(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// One object with one reference count serves both mapper interfaces. It caches nothing: the
// entries live in the registry, and the pin methods read a filter's whole entry, change it in
// memory and write it back. Methods of the same name are told apart by their parameters. The
// IFilterMapper2 versions choose a category and instance, while the IFilterMapper ones work in the
// legacy category under the filter's own identifier.
class CFilterMapper final : public IFilterMapper2, public IFilterMapper {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterMapper2)) {
            *ppv = static_cast<IFilterMapper2*>(this);
        } else if (IsEqualIID(riid, IID_IFilterMapper)) {
            *ppv = static_cast<IFilterMapper*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override {
        const ULONG count = --m_cRef;
        if (count == 0) delete this;
        return count;
    }

    // IFilterMapper2
    HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                           LPCWSTR Description) override {
        return WithoutExceptions([&]() -> HRESULT {
            if (Description == nullptr) return E_POINTER;
            // A category is itself stored as an instance, under CLSID_ActiveMovieCategories, with
            // its own identifier as the instance name.
            const std::wstring path =
                InstancePath(CLSID_ActiveMovieCategories, GuidText(clsidCategory));
            CRegKeyHolder key;
            LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                             key.Address(), nullptr);
            if (status == ERROR_SUCCESS) status = SetText(key.Get(), L"FriendlyName", Description);
            if (status == ERROR_SUCCESS)
                status = SetText(key.Get(), L"CLSID", GuidText(clsidCategory));
            if (status == ERROR_SUCCESS) {
                status =
                    RegSetValueExW(key.Get(), L"Merit", 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&dwCategoryMerit), sizeof(DWORD));
            }
            return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
        });
    }

    HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                             REFCLSID Filter) override {
        return WithoutExceptions([&]() -> HRESULT {
            // EntryPath fills in a null category or instance just as it does for RegisterFilter,
            // so the arguments used to register also find the entry to delete.
            return DeleteEntry(EntryPath(pclsidCategory, szInstance, Filter));
        });
    }

    HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                           const CLSID* pclsidCategory, LPCOLESTR szInstance,
                           const REGFILTER2* prf2) override {
        return WithoutExceptions([&]() -> HRESULT {
            if (Name == nullptr || prf2 == nullptr) return E_POINTER;
            // Monikers are not supported. A caller that asks for one is turned away before
            // anything is written, so ppMoniker must be null for the registration to happen.
            if (ppMoniker != nullptr) {
                *ppMoniker = nullptr;
                return E_NOTIMPL;
            }
            FilterData data;
            const HRESULT hr = tarn::dshow::FilterDataFromRegFilter2(*prf2, data);
            if (FAILED(hr)) return hr;
            // The stored data is replaced as a whole, without reading the old entry first, so pins
            // from an earlier registration are not kept.
            return WriteEntry(EntryPath(pclsidCategory, szInstance, clsidFilter), clsidFilter, Name,
                              data);
        });
    }

    HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                const REGPINMEDIUM*, const CLSID*) override {
        if (ppEnum != nullptr) *ppEnum = nullptr;
        return E_NOTIMPL;
    }

    // IFilterMapper
    HRESULT RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override {
        return WithoutExceptions([&]() -> HRESULT {
            if (Name == nullptr) return E_POINTER;
            const std::wstring path = LegacyPath(clsid);
            FilterData data;
            const HRESULT hr = ReadEntry(path, data);
            // A missing entry is fine here and leaves data at its defaults. An existing one is
            // read so that registering the filter again changes its name and merit but keeps its
            // pins. Damaged data is reported, not overwritten.
            if (FAILED(hr) && hr != kNotRegistered) return hr;
            data.merit = dwMerit;
            return WriteEntry(path, clsid, Name, data);
        });
    }

    HRESULT RegisterFilterInstance(CLSID, LPCWSTR, CLSID* MRId) override {
        if (MRId != nullptr) *MRId = GUID_NULL;
        return E_NOTIMPL;
    }

    HRESULT RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero,
                        BOOL bMany, CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) override {
        return WithoutExceptions([&]() -> HRESULT {
            if (Name == nullptr) return E_POINTER;
            const std::wstring path = LegacyPath(Filter);
            FilterData data;
            const HRESULT hr = ReadEntry(path, data);
            // The filter must be registered before its pins: without an entry, this returns the
            // not-found code and creates nothing.
            if (FAILED(hr)) return hr;
            FilterPinData* pin = FindPin(data, Name);
            if (pin == nullptr) {
                data.pins.emplace_back();
                // The pointer is taken after the vector has grown, since growing may move the
                // pins.
                pin = &data.pins.back();
            }
            *pin = FilterPinData{};
            pin->name = Name;
            // Each non-zero BOOL sets its own bit. A rendered pin with the other three FALSE gets
            // REG_PINFLAG_B_RENDERER alone; bMany and bOutput together give REG_PINFLAG_B_MANY |
            // REG_PINFLAG_B_OUTPUT.
            pin->flags = (bZero ? REG_PINFLAG_B_ZERO : 0) |
                         (bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                         (bMany ? REG_PINFLAG_B_MANY : 0) | (bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            pin->connectsToFilter = ConnectsToFilter;
            // A null pointer becomes empty text, because a std::wstring must not be assigned from
            // null.
            pin->connectsToPin = ConnectsToPin == nullptr ? L"" : ConnectsToPin;
            return WriteEntry(path, Filter, nullptr, data);
        });
    }

    HRESULT RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                            CLSID clsSubType) override {
        return WithoutExceptions([&]() -> HRESULT {
            if (strName == nullptr) return E_POINTER;
            const std::wstring path = LegacyPath(clsFilter);
            FilterData data;
            const HRESULT hr = ReadEntry(path, data);
            if (FAILED(hr)) return hr;
            FilterPinData* pin = FindPin(data, strName);
            // The pin has to exist already. This code is the same as for an unregistered filter,
            // so the caller cannot tell the two cases apart.
            if (pin == nullptr) return kNotRegistered;
            // Types are appended without looking for duplicates, so registering the same pair
            // twice stores it twice.
            pin->types.emplace_back(clsMajorType, clsSubType);
            return WriteEntry(path, clsFilter, nullptr, data);
        });
    }

    HRESULT UnregisterFilter(CLSID Filter) override { return DeleteEntry(LegacyPath(Filter)); }

    HRESULT UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }

    HRESULT UnregisterPin(CLSID Filter, LPCWSTR Name) override {
        return WithoutExceptions([&]() -> HRESULT {
            if (Name == nullptr) return E_POINTER;
            const std::wstring path = LegacyPath(Filter);
            FilterData data;
            const HRESULT hr = ReadEntry(path, data);
            if (FAILED(hr)) return hr;
            for (auto it = data.pins.begin(); it != data.pins.end(); ++it) {
                if (it->name == Name) {
                    // Erasing invalidates the iterator, so the method writes the entry and returns
                    // at once. A name that is not found falls through the loop and nothing is
                    // written.
                    data.pins.erase(it);
                    return WriteEntry(path, Filter, nullptr, data);
                }
            }
            return kNotRegistered;
        });
    }

    HRESULT EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL,
                                CLSID, CLSID) override {
        if (ppEnum != nullptr) *ppEnum = nullptr;
        return E_NOTIMPL;
    }

private:
    // Private, so that the object can only be destroyed by its own Release.
    ~CFilterMapper() = default;

    static std::wstring EntryPath(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
        // Null arguments fall back to the legacy category and the filter's own identifier. With
        // both null, the path equals LegacyPath, so a filter registered that way through
        // IFilterMapper2 can be changed through IFilterMapper.
        return InstancePath(category == nullptr ? CLSID_LegacyAmFilterCategory : *category,
                            instance == nullptr ? GuidText(filter) : std::wstring(instance));
    }
    static std::wstring LegacyPath(REFCLSID filter) {
        return InstancePath(CLSID_LegacyAmFilterCategory, GuidText(filter));
    }

    std::atomic<ULONG> m_cRef{1};
};

HRESULT CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* mapper = new (std::nothrow) CFilterMapper;
    if (mapper == nullptr) return E_OUTOFMEMORY;
    // On success, the caller's reference is the one left after the Release below. For an
    // unsupported interface, that Release destroys the mapper and *ppv stays null.
    const HRESULT hr = mapper->QueryInterface(riid, ppv);
    static_cast<IFilterMapper2*>(mapper)->Release();
    return hr;
}

const CRuntimeClassRegistrar g_filterMapper2(CLSID_FilterMapper2, &CreateFilterMapper);
const CRuntimeClassRegistrar g_filterMapper(CLSID_FilterMapper, &CreateFilterMapper);

}  // namespace
