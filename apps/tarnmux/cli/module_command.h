// `tarnmux register [--system] [MODULE]` and `tarnmux unregister [--system] [MODULE]`.
#pragma once

#include <optional>
#include <string>

// The module tarnmux uses when none is named: libtarnmpeg1mux.so in tarnmux's own directory
// if it is there (a build tree), else in the installed library directory (lib/tarn).
std::string InstalledModulePath();

// Loads the module and calls its DllRegisterServer (bRegister) or DllUnregisterServer, on the
// machine's registry file when bMachine, else on the user's, and says what the call did: a
// registration left in place by the module's guard is named. A MODULE to unregister whose
// file is gone has its registration removed by tarnmux itself. Returns 0 on success, 1 when
// the call fails and 2 when the module cannot be loaded or lacks the entry point.
int RunModuleRegistration(const std::optional<std::string>& module, bool bRegister,
                          bool bMachine);
