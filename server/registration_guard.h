// The guards in front of registration: another copy of the module registered under the same
// class is neither replaced by an older copy nor unregistered by a copy that is not it.
#pragma once

#include "platform/dshow/strmbase/factory_template.h"

// False only when the registered server is another existing file with a higher version than
// this module's file (pszModulePath, null when unknown).
bool ShouldRegister(const CFactoryTemplate& entry, LPCWSTR pszModulePath);
// False only when the registered server is another existing file.
bool ShouldUnregister(const CFactoryTemplate& entry, LPCWSTR pszModulePath);
