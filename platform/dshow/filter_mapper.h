// The filter mapper: the registry of DirectShow filters by category (IFilterMapper2) and its
// older form (IFilterMapper), with the structures and merits they take.
#pragma once

#include "platform/com/unknown.h"

struct IMoniker;
struct IEnumMoniker;
struct IEnumRegFilters;

constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

// dwVersion 1 uses cPins/rgPins, version 2 cPins2/rgPins2.
struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        __extension__ struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        __extension__ struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

// {B79BB0B0-33C1-11D1-ABE1-00A0C905F375}
inline constexpr IID IID_IFilterMapper2 = {
    0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
// {56A868A3-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IFilterMapper = {
    0x56A868A3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {CDA42200-BD88-11D0-BD4E-00A0C911CE86}
inline constexpr CLSID CLSID_FilterMapper2 = {
    0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {E436EBB2-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_FilterMapper = {
    0xE436EBB2, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The DirectShow filters category: {083863F1-70DE-11D0-BD40-00A0C911CE86}
inline constexpr CLSID CLSID_LegacyAmFilterCategory = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// The category of categories: {DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}
inline constexpr CLSID CLSID_ActiveMovieCategories = {
    0xDA4E3DA0, 0xD07D, 0x11D0, {0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// Filter data lives under HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{instance} (the instance
// name defaults to the filter's class identifier) with the values FriendlyName (REG_SZ),
// CLSID (REG_SZ, braced) and FilterData (REG_BINARY, see filter_data.h).
struct IFilterMapper2 : public IUnknown {
    virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                   LPCWSTR Description) = 0;
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002) when the filter is not registered.
    virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                     REFCLSID Filter) = 0;
    // A null category is CLSID_LegacyAmFilterCategory. Monikers are not provided: a non-null
    // ppMoniker gives E_NOTIMPL and nothing is registered.
    virtual HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                   const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                   const REGFILTER2* prf2) = 0;
    // Not provided (E_NOTIMPL): graphs here are built explicitly.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                        DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                        const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                        const CLSID* pPinCategoryIn, BOOL bRender,
                                        BOOL bOutputNeeded, DWORD cOutputTypes,
                                        const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                        const CLSID* pPinCategoryOut) = 0;

protected:
    ~IFilterMapper2() = default;
};

// The older interface keeps its filters in the same place, under CLSID_LegacyAmFilterCategory.
struct IFilterMapper : public IUnknown {
    virtual HRESULT RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) = 0;
    // Not provided (E_NOTIMPL), like UnregisterFilterInstance.
    virtual HRESULT RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) = 0;
    // The filter must be registered (else 0x80070002); a pin of the same name is replaced.
    virtual HRESULT RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput,
                                BOOL bZero, BOOL bMany, CLSID ConnectsToFilter,
                                LPCWSTR ConnectsToPin) = 0;
    virtual HRESULT RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                                    CLSID clsSubType) = 0;
    virtual HRESULT UnregisterFilter(CLSID Filter) = 0;
    virtual HRESULT UnregisterFilterInstance(CLSID MRId) = 0;
    virtual HRESULT UnregisterPin(CLSID Filter, LPCWSTR Name) = 0;
    // Not provided (E_NOTIMPL).
    virtual HRESULT EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded,
                                        CLSID clsInMaj, CLSID clsInSub, BOOL bRender,
                                        BOOL bOututNeeded, CLSID clsOutMaj, CLSID clsOutSub) = 0;

protected:
    ~IFilterMapper() = default;
};
