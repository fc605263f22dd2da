// Wires a module's DllMain to the loader: DLL_PROCESS_ATTACH from the module's load hook and
// DLL_PROCESS_DETACH from its unload hook, with the module's own handle. Use once per module,
// at namespace scope in one of its source files:
//     BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
//     TARN_MODULE_ENTRY(DllMain)
// The attach call runs among the module's static initialisers, so DllMain must not rely on
// static objects of other source files; the detach call runs before the module's static
// destructors.
#pragma once

#include "platform/win32/module.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

#define TARN_MODULE_ENTRY(entryPoint)                                                      \
    namespace {                                                                            \
    const char g_tarnModuleAnchor = 0;                                                     \
    __attribute__((constructor)) void TarnModuleAttach() {                                 \
        (entryPoint)(tarn::win32::ModuleHandleOf(&g_tarnModuleAnchor), DLL_PROCESS_ATTACH, \
                     nullptr);                                                             \
    }                                                                                      \
    __attribute__((destructor)) void TarnModuleDetach() {                                  \
        (entryPoint)(tarn::win32::ModuleHandleOf(&g_tarnModuleAnchor), DLL_PROCESS_DETACH, \
                     nullptr);                                                             \
    }                                                                                      \
    }
