// The COM runtime: per-thread initialisation, object creation for in-process servers and the
// unloading of servers that are no longer used.
//
// CoCreateInstance answers the runtime's own classes (runtime_classes.h) directly. Any other
// class is looked up under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32: the default value
// must be an absolute path (a relative one could resolve against the current directory and is
// refused). The module is loaded once per process and asked through DllGetClassObject.
#pragma once

#include "platform/com/class_factory.h"
#include "platform/com/guid_string.h"
#include "platform/com/task_memory.h"
#include "platform/com/unknown.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// S_OK the first time on a thread, S_FALSE when already initialised in the same model,
// RPC_E_CHANGED_MODE for the other model. Each success wants a CoUninitialize. Objects can be
// created without it; the threading model has no further effect here.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// REGDB_E_CLASSNOTREG when the class is neither a runtime class nor registered (or the
// context asks for no in-process server); REGDB_E_READREGDB when the registry cannot be read
// (for example a damaged registry file); CO_E_DLLNOTFOUND when the registered path is not
// absolute or does not load; CO_E_ERRORINDLL when the module lacks DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// Asks every loaded server's DllCanUnloadNow and unloads the modules that answer S_OK.
void CoFreeUnusedLibraries();
