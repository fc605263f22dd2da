// The registry files behind HKEY_CLASSES_ROOT: where they are, what reads see, and changes.
//
// Readers take no lock: a file is only ever replaced by rename, so a reader sees either the
// old or the new contents. Every change is a transaction (registry_transaction.h): under an
// exclusive lock the file is read again, changed, and written to a temporary file beside it
// (fsync, rename), so two processes changing the registry at once both keep their changes.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/error_codes.h"
#include "platform/win32/registry_tree.h"

namespace tarn::win32::registry {

// $TARN_REGISTRY if set, else ${XDG_CONFIG_HOME:-$HOME/.config}/tarn/registry; empty when
// neither HOME nor XDG_CONFIG_HOME is set.
std::string UserRegistryPath();
// $TARN_SYSTEM_REGISTRY if set, else /var/lib/tarn/registry.
std::string MachineRegistryPath();

// The trees a read sees: the file that changes go to and, in the user scope, the machine's
// below it, each with the result of reading it.
struct RegistryLayers {
    CKey writable;
    DWORD writableStatus = ERROR_SUCCESS;
    bool hasMachine = false;
    CKey machine;
    DWORD machineStatus = ERROR_SUCCESS;

    // The key at path in the first tree that has it. A file that could not be read fails the
    // lookups that reach it: the writable one every lookup, the machine's those it would answer.
    DWORD Find(const std::vector<std::wstring>& path, CKey*& key);
};

class CRegistryReader {
public:
    virtual DWORD Read(RegistryLayers& layers) = 0;

protected:
    ~CRegistryReader() = default;
};

// Reads the registry as the calling thread sees it: inside a transaction its copy, else the
// files as they are now.
DWORD ReadRegistry(CRegistryReader& reader);

// A change to the tree that changes go to: returns ERROR_SUCCESS (setting modified when
// something changed) or an error, in which case nothing is written.
class CRegistryChange {
public:
    virtual DWORD Apply(CKey& root, bool& modified) = 0;

protected:
    ~CRegistryChange() = default;
};

// Applies the change inside the calling thread's transaction, or in a transaction of its own.
// A damaged file is left as it is and the change fails with ERROR_BADDB.
DWORD UpdateRegistry(CRegistryChange& change);

}  // namespace tarn::win32::registry
