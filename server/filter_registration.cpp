/*
 * Walks g_Templates and enters or removes the filter data of the entries that have any, through
 * whichever filter mapper could be created. RegisterTemplateFilters owns the COM setup and the
 * mapper pointers, at most one of which is set, and passes each entry to the helper for that
 * interface. Both helpers unregister first and register again only when asked. Entries handled
 * before a failure stay as they are.
 */
#include "server/registration.h"

#include "platform/com/com_runtime.h"
#include "platform/dshow/filter_mapper.h"
#include "platform/win32/error_codes.h"
#include "server/server_exports.h"

namespace {

constexpr HRESULT kFilterNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

HRESULT CountNotFoundAsDone(HRESULT hr) { return hr == kFilterNotFound ? S_OK : hr; }

HRESULT RegisterWithMapper2(IFilterMapper2* pMapper, const CFactoryTemplate& entry,
                            bool bRegister) {
    const AMOVIESETUP_FILTER& setup = *entry.m_pAMovieSetup_Filter;
    // Runs when registering too, so an earlier entry is removed before the new one goes in. The
    // result counts only for removal; otherwise RegisterFilter decides the outcome.
    const HRESULT hrUnregister = pMapper->UnregisterFilter(nullptr, nullptr, *setup.clsID);
    if (!bRegister) return CountNotFoundAsDone(hrUnregister);

    REGFILTER2 rf2 = {};
    rf2.dwVersion = 1;
    rf2.dwMerit = setup.dwMerit;
    rf2.cPins = 0;
    rf2.rgPins = nullptr;
    const HRESULT hr = pMapper->RegisterFilter(*setup.clsID, setup.strName, nullptr,
                                               &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
    return CountNotFoundAsDone(hr);
}

HRESULT RegisterWithMapper(IFilterMapper* pMapper, const CFactoryTemplate& entry, bool bRegister) {
    const AMOVIESETUP_FILTER& setup = *entry.m_pAMovieSetup_Filter;
    const HRESULT hrUnregister = pMapper->UnregisterFilter(*setup.clsID);
    if (!bRegister) return CountNotFoundAsDone(hrUnregister);

    return CountNotFoundAsDone(pMapper->RegisterFilter(*setup.clsID, setup.strName, setup.dwMerit));
}

}  // namespace

HRESULT RegisterTemplateFilters(bool bRegister) {
    // May fail when the thread already uses another apartment model; work goes on, and only a
    // successful call, S_FALSE included, is paired with CoUninitialize.
    const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    IFilterMapper2* pMapper2 = nullptr;
    IFilterMapper* pMapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, reinterpret_cast<void**>(&pMapper2));
    if (FAILED(hr)) {
        hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              reinterpret_cast<void**>(&pMapper));
    }
    // With neither mapper created, hr is a failure and the loop never starts, so the chosen
    // pointer is never null.
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
        const CFactoryTemplate& entry = g_Templates[i];
        if (entry.m_pAMovieSetup_Filter == nullptr) continue;
        // The module's filter registers no pins, so pin data has no form here.
        if (bRegister && entry.m_pAMovieSetup_Filter->nPins != 0) {
            hr = E_NOTIMPL;
            break;
        }
        hr = pMapper2 != nullptr ? RegisterWithMapper2(pMapper2, entry, bRegister)
                                 : RegisterWithMapper(pMapper, entry, bRegister);
    }

    // The mappers are released while COM is still initialised; CoUninitialize must come last.
    if (pMapper2 != nullptr) pMapper2->Release();
    if (pMapper != nullptr) pMapper->Release();
    CoFreeUnusedLibraries();
    if (SUCCEEDED(hrInit)) CoUninitialize();
    return hr;
}
