// The multiplexer's registration as HKEY_CLASSES_ROOT shows it, for tarnmux's reports, and the
// removal of a registration whose module is gone (which no module can unregister itself).
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

// The module path the registry names for the multiplexer's class in the current scope, or
// empty when none is registered or the registry cannot be read.
std::string RegisteredServerPath();

// The module paths the registry files name for the multiplexer's class, read at one moment:
// the file that changes go to, and in the user scope the machine's below it; empty where a file
// names none or cannot be read.
struct SERVER_REGISTRATIONS {
    std::string writable;
    std::string machine;
    // What a lookup finds: the writable file's over the machine's.
    const std::string& Effective() const { return writable.empty() ? machine : writable; }
};
SERVER_REGISTRATIONS ReadServerRegistrations();

// The path the machine's registry file alone names (the calling thread reads it alone; other
// threads keep their view).
std::string MachineServerPath();

// "2.1.0.0" from the file's version record, or empty when it has none.
std::string FileVersionText(const std::string& path);

// Whether the two names reach one existing file (device and inode).
bool IsSameExistingFile(const std::string& first, const std::string& second);

// In one registry transaction: when the registration names path, removes the filter data and
// the server keys (S_OK); when it names another module or none, changes nothing (S_FALSE).
HRESULT RemoveRegistrationOf(const std::string& path);

}  // namespace tarn::tarnmux
