#include "platform/dshow/graph/filter_data.h"

#include "platform/win32/wide_text.h"

namespace tarn::dshow {

namespace {

// Written first and compared on decoding, so a changed layout needs a new number to keep older
// values from being misread.
constexpr DWORD kLayout = 2;

// Null and an explicit GUID_NULL become the same value, and the stored form cannot tell them
// apart.
GUID GuidOrNull(const CLSID* guid) { return guid == nullptr ? GUID_NULL : *guid; }

std::wstring TextOrEmpty(const WCHAR* text) { return text == nullptr ? std::wstring() : text; }

// A null array is accepted as long as the count is 0.
HRESULT AddTypes(UINT count, const REGPINTYPES* types, FilterPinData& pin) {
    if (count != 0 && types == nullptr) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) {
        pin.types.emplace_back(GuidOrNull(types[i].clsMajorType),
                               GuidOrNull(types[i].clsMinorType));
    }
    return S_OK;
}

class CWriter {
public:
    explicit CWriter(std::vector<BYTE>& bytes) : m_Bytes(bytes) { m_Bytes.clear(); }
    void U32(DWORD v) {
        for (int i = 0; i < 4; ++i) m_Bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void U16(WORD v) {
        m_Bytes.push_back(static_cast<BYTE>(v));
        m_Bytes.push_back(static_cast<BYTE>(v >> 8));
    }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        m_Bytes.insert(m_Bytes.end(), g.Data4, g.Data4 + 8);
    }
    bool Text(const std::wstring& text) {
        std::string utf8;
        if (!tarn::win32::WideToUtf8(text, utf8)) return false;
        U32(static_cast<DWORD>(utf8.size()));
        m_Bytes.insert(m_Bytes.end(), utf8.begin(), utf8.end());
        return true;
    }

private:
    std::vector<BYTE>& m_Bytes;
};

class CReader {
public:
    explicit CReader(const std::vector<BYTE>& bytes) : m_Bytes(bytes) {}
    bool AtEnd() const { return m_Pos == m_Bytes.size(); }
    size_t Left() const { return m_Bytes.size() - m_Pos; }
    bool U32(DWORD& v) {
        if (Left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= DWORD{m_Bytes[m_Pos++]} << (8 * i);
        return true;
    }
    bool U16(WORD& v) {
        if (Left() < 2) return false;
        v = static_cast<WORD>(m_Bytes[m_Pos] | (m_Bytes[m_Pos + 1] << 8));
        m_Pos += 2;
        return true;
    }
    bool Guid(GUID& g) {
        if (!U32(g.Data1) || !U16(g.Data2) || !U16(g.Data3) || Left() < 8) return false;
        for (BYTE& b : g.Data4) b = m_Bytes[m_Pos++];
        return true;
    }
    bool Text(std::wstring& text) {
        DWORD size = 0;
        if (!U32(size) || Left() < size) return false;
        const std::string utf8(reinterpret_cast<const char*>(m_Bytes.data() + m_Pos), size);
        m_Pos += size;
        return utf8.find('\0') == std::string::npos && tarn::win32::Utf8ToWide(utf8, text);
    }
    // A count of items that take at least itemBytes each must fit in what is left.
    bool Count(DWORD& count, size_t itemBytes) { return U32(count) && count <= Left() / itemBytes; }

private:
    const std::vector<BYTE>& m_Bytes;
    size_t m_Pos = 0;
};

constexpr size_t kGuidBytes = 16;
// Flags, instances, two GUIDs, two text lengths and two counts: 56 bytes for a pin with empty
// texts and no types or mediums. With 112 bytes left, a pin count of 3 is refused before the loop
// starts.
constexpr size_t kMinPinBytes = 4 + 4 + 2 * kGuidBytes + 4 + 4 + 4 + 4;

}  // namespace

HRESULT FilterDataFromRegFilter2(const REGFILTER2& filter, FilterData& data) {
    data = FilterData{};
    data.merit = filter.dwMerit;
    if (filter.dwVersion == 1) {
        if (filter.cPins != 0 && filter.rgPins == nullptr) return E_INVALIDARG;
        for (ULONG i = 0; i < filter.cPins; ++i) {
            const REGFILTERPINS& source = filter.rgPins[i];
            FilterPinData pin;
            pin.name = TextOrEmpty(source.strName);
            // Folds the four BOOLs into the version 2 flag bits; a rendered output pin gives 0x2 |
            // 0x8 = 0xA.
            pin.flags = (source.bZero ? REG_PINFLAG_B_ZERO : 0) |
                        (source.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                        (source.bMany ? REG_PINFLAG_B_MANY : 0) |
                        (source.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            pin.connectsToFilter = GuidOrNull(source.clsConnectsToFilter);
            pin.connectsToPin = TextOrEmpty(source.strConnectsToPin);
            const HRESULT hr = AddTypes(source.nMediaTypes, source.lpMediaType, pin);
            if (FAILED(hr)) return hr;
            data.pins.push_back(std::move(pin));
        }
        return S_OK;
    }
    // Version 2 pins have no name or connects-to fields, so those keep their defaults, just as
    // instances and category do for version 1.
    if (filter.dwVersion == 2) {
        if (filter.cPins2 != 0 && filter.rgPins2 == nullptr) return E_INVALIDARG;
        for (ULONG i = 0; i < filter.cPins2; ++i) {
            const REGFILTERPINS2& source = filter.rgPins2[i];
            FilterPinData pin;
            pin.flags = source.dwFlags;
            pin.instances = source.cInstances;
            pin.category = GuidOrNull(source.clsPinCategory);
            const HRESULT hr = AddTypes(source.nMediaTypes, source.lpMediaType, pin);
            if (FAILED(hr)) return hr;
            if (source.nMediums != 0 && source.lpMedium == nullptr) return E_INVALIDARG;
            // With no mediums the pointer may be null; null plus 0 is a valid empty range and
            // leaves the vector empty.
            pin.mediums.assign(source.lpMedium, source.lpMedium + source.nMediums);
            data.pins.push_back(std::move(pin));
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

bool EncodeFilterData(const FilterData& data, std::vector<BYTE>& bytes) {
    CWriter out(bytes);
    out.U32(kLayout);
    out.U32(data.merit);
    out.U32(static_cast<DWORD>(data.pins.size()));
    for (const FilterPinData& pin : data.pins) {
        out.U32(pin.flags);
        out.U32(pin.instances);
        out.Guid(pin.category);
        out.Guid(pin.connectsToFilter);
        if (!out.Text(pin.name) || !out.Text(pin.connectsToPin)) return false;
        out.U32(static_cast<DWORD>(pin.types.size()));
        for (const auto& [major, minor] : pin.types) {
            out.Guid(major);
            out.Guid(minor);
        }
        out.U32(static_cast<DWORD>(pin.mediums.size()));
        for (const REGPINMEDIUM& medium : pin.mediums) {
            out.Guid(medium.clsMedium);
            out.U32(medium.dw1);
            out.U32(medium.dw2);
        }
    }
    return true;
}

bool DecodeFilterData(const std::vector<BYTE>& bytes, FilterData& data) {
    data = FilterData{};
    CReader in(bytes);
    DWORD layout = 0;
    DWORD pinCount = 0;
    if (!in.U32(layout) || layout != kLayout || !in.U32(data.merit) ||
        !in.Count(pinCount, kMinPinBytes)) {
        return false;
    }
    for (DWORD i = 0; i < pinCount; ++i) {
        FilterPinData pin;
        DWORD count = 0;
        if (!in.U32(pin.flags) || !in.U32(pin.instances) || !in.Guid(pin.category) ||
            !in.Guid(pin.connectsToFilter) || !in.Text(pin.name) || !in.Text(pin.connectsToPin) ||
            !in.Count(count, 2 * kGuidBytes)) {
            return false;
        }
        for (DWORD t = 0; t < count; ++t) {
            GUID major{};
            GUID minor{};
            if (!in.Guid(major) || !in.Guid(minor)) return false;
            pin.types.emplace_back(major, minor);
        }
        if (!in.Count(count, kGuidBytes + 8)) return false;
        for (DWORD m = 0; m < count; ++m) {
            REGPINMEDIUM medium{};
            if (!in.Guid(medium.clsMedium) || !in.U32(medium.dw1) || !in.U32(medium.dw2)) {
                return false;
            }
            pin.mediums.push_back(medium);
        }
        data.pins.push_back(std::move(pin));
    }
    return in.AtEnd();
}

}  // namespace tarn::dshow
