// The per-user registry file: where it is, reading it, and changing it atomically.
//
// Readers take no lock: the file is only ever replaced by rename, so a reader sees either the
// old or the new contents. Writers take an exclusive flock on "<file>.lock", read the file
// again under it, apply their change and write a temporary file beside it (fsync, rename), so
// two processes changing the registry at once both keep their changes.
#pragma once

#include <string>

#include "platform/win32/registry_tree.h"

namespace tarn::win32::registry {

// $TARN_REGISTRY if set, else ${XDG_CONFIG_HOME:-$HOME/.config}/tarn/registry; empty when
// neither HOME nor XDG_CONFIG_HOME is set.
std::string RegistryFilePath();

// Reads the tree. A missing file is an empty registry. A damaged file, or one that is not the
// user's own or that other users may write (it decides which modules COM loads), gives
// ERROR_BADDB and a line on standard error naming the file, the line and the reason; other
// failures give the Win32 code of the I/O error.
DWORD LoadRegistry(Key& root);

// A change to the tree: returns ERROR_SUCCESS (setting modified when something changed) or an
// error, in which case nothing is written.
class RegistryChange {
public:
    virtual DWORD Apply(Key& root, bool& modified) = 0;

protected:
    ~RegistryChange() = default;
};

// Applies the change to the current file under the lock and writes the result. A damaged file
// is left as it is and the change fails with ERROR_BADDB.
DWORD UpdateRegistry(RegistryChange& change);

}  // namespace tarn::win32::registry
