#include "platform/win32/module_entry.h"

#include "server/server_exports.h"
#include "trace/trace_file_destination.h"

HINSTANCE g_hInst = nullptr;

namespace {

void CallInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& entry = g_Templates[i];
        if (entry.m_lpfnInit != nullptr) entry.m_lpfnInit(bLoading, entry.m_ClsID);
    }
}

BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*pReserved*/) {
    switch (dwReason) {
        case DLL_PROCESS_ATTACH:
            g_hInst = hInstance;
            DisableThreadLibraryCalls(hInstance);
            CallInitRoutines(TRUE);
            break;
        case DLL_PROCESS_DETACH:
            CallInitRoutines(FALSE);
            // The module's code goes away: its pending trace text is written now, and the
            // shared writer must not keep a timer that would call into it.
            CloseTraceFile();
            break;
        default:
            break;
    }
    return TRUE;
}

}  // namespace

TARN_MODULE_ENTRY(DllMain)
