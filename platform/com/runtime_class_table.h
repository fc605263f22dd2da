// The runtime's lookup of its own classes, for CoCreateInstance and CoGetClassObject.
#pragma once

#include "platform/com/runtime_classes.h"

namespace tarn::com {

// The creation function of a runtime class, or null when the class is not one.
RuntimeClassCreateFunction FindRuntimeClass(REFCLSID clsid);

// A class factory for a runtime class; REGDB_E_CLASSNOTREG when the class is not one.
HRESULT GetRuntimeClassObject(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace tarn::com
