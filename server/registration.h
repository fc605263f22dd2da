// The steps of registration: the guards in front of it (another copy of the module registered
// under the same class is neither replaced by an older copy nor unregistered by a copy that is
// not it), the COM server keys of a class under HKEY_CLASSES_ROOT\CLSID\{class}, and the filter
// data of the module's templates in the filter mapper's list.
#pragma once

#include "platform/dshow/strmbase/factory_template.h"
#include "platform/win32/types.h"

// False only when the registered server is another existing file with a higher version than
// this module's file (pszModulePath, null when unknown).
bool ShouldRegister(const CFactoryTemplate& entry, LPCWSTR pszModulePath);
// False only when the registered server is another existing file.
bool ShouldUnregister(const CFactoryTemplate& entry, LPCWSTR pszModulePath);

// The class's name as the key's default value, and under InprocServer32 the module's path
// and the threading model "Both". A registry failure gives its HRESULT; earlier keys stay.
HRESULT WriteServerKeys(const CFactoryTemplate& entry, LPCWSTR pszModulePath);
// Deletes the class's key with everything below it; a missing key counts as removed.
HRESULT DeleteServerKeys(const CFactoryTemplate& entry);

// Enters or removes the filter data through IFilterMapper2, or IFilterMapper when the newer
// mapper cannot be had. COM is initialised on the calling thread for the duration. A mapper
// that reports a filter as not found (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) counts as
// success; any other failure stops at that template and is returned, as is a failure to create
// either mapper.
HRESULT RegisterTemplateFilters(bool bRegister);
