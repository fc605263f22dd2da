// The four entry points of the COM server module, the only symbols it exports, and the table
// of the classes they serve: the one class of the module, the multiplexer filter.
#pragma once

#include "platform/dshow/strmbase/factory_template.h"
#include "platform/win32/types.h"

extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;

#define TARN_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

// A class factory for the class: IUnknown or IClassFactory only (E_NOINTERFACE), a class the
// module does not serve gives CLASS_E_CLASSNOTAVAILABLE. *ppv is null on every failure.
TARN_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
// S_OK only when no server lock is held and no object of the module is alive.
TARN_SERVER_EXPORT HRESULT DllCanUnloadNow();
// Enters the class and its filter data; leaves a newer registered copy alone.
TARN_SERVER_EXPORT HRESULT DllRegisterServer();
// Takes the class and its filter data out again, unless they belong to another existing copy.
TARN_SERVER_EXPORT HRESULT DllUnregisterServer();
