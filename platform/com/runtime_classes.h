// Classes that the runtime itself implements (filter graph, filter mapper). CoCreateInstance
// answers them directly, without the registry. Each registers itself from a static object in
// libtarnplatform.so:
//     static const CRuntimeClassRegistrar g_graph(CLSID_FilterGraph, &CreateFilterGraph);
#pragma once

#include "platform/com/unknown.h"

using RuntimeClassCreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

class CRuntimeClassRegistrar {
public:
    CRuntimeClassRegistrar(REFCLSID clsid, RuntimeClassCreateFunction create);
};

// Creates an object of a runtime class; REGDB_E_CLASSNOTREG when the class is not one of them.
HRESULT CreateRuntimeClassInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv);
