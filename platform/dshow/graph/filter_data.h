// The FilterData value of a registered filter: its merit and pins in a small binary layout of
// our own (little-endian):
//     u32 layout (2), u32 merit, u32 pin count, then per pin:
//     u32 flags (REG_PINFLAG_B_*), u32 instances, GUID pin category, GUID connects-to filter,
//     text name, text connects-to pin, u32 type count, (GUID major, GUID minor) per type,
//     u32 medium count, (GUID, u32, u32) per medium
// where a text is a u32 byte count and UTF-8 bytes, and a GUID is Data1, Data2, Data3 (each
// little-endian) and the 8 bytes of Data4.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/dshow/filter_mapper.h"

namespace tarn::dshow {

struct FilterPinData {
    std::wstring name;
    DWORD flags = 0;
    DWORD instances = 0;
    GUID category = GUID_NULL;
    GUID connectsToFilter = GUID_NULL;
    std::wstring connectsToPin;
    std::vector<std::pair<GUID, GUID>> types;  // major type, subtype
    std::vector<REGPINMEDIUM> mediums;
};

struct FilterData {
    DWORD merit = 0;
    std::vector<FilterPinData> pins;
};

// E_INVALIDARG for a version other than 1 and 2 or pins missing where a count says so.
HRESULT FilterDataFromRegFilter2(const REGFILTER2& filter, FilterData& data);
bool EncodeFilterData(const FilterData& data, std::vector<BYTE>& bytes);
// False for anything that is not a complete, well-formed value.
bool DecodeFilterData(const std::vector<BYTE>& bytes, FilterData& data);

}  // namespace tarn::dshow
