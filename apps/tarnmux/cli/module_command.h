// `tarnmux register [MODULE]` and `tarnmux unregister [MODULE]`.
#pragma once

#include <optional>
#include <string>

// The module tarnmux uses when none is named: libtarnmpeg1mux.so in tarnmux's own directory
// if it is there (a build tree), else in the installed library directory (lib/tarn).
std::string InstalledModulePath();

// Loads the module and calls its DllRegisterServer (bRegister) or DllUnregisterServer.
// Returns 0 on success, 1 when the call fails and 2 when the module cannot be loaded or lacks
// the entry point.
int RunModuleRegistration(const std::optional<std::string>& module, bool bRegister);
