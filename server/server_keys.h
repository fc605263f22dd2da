// The COM server keys of a class under HKEY_CLASSES_ROOT\CLSID\{class}.
#pragma once

#include "platform/dshow/strmbase/factory_template.h"

// The class's name as the key's default value, and under InprocServer32 the module's path
// and the threading model "Both". A registry failure gives its HRESULT; earlier keys stay.
HRESULT WriteServerKeys(const CFactoryTemplate& entry, LPCWSTR pszModulePath);
// Deletes the class's key with everything below it; a missing key counts as removed.
HRESULT DeleteServerKeys(const CFactoryTemplate& entry);
