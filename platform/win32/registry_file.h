// One registry file on disk: read with the checks that make it trusted, replaced atomically.
#pragma once

#include <string>

#include "platform/win32/registry_tree.h"

namespace tarn::win32::registry {

// Whose file it is. A user's registry must be the user's own; the machine's must be root's
// (or the caller's own, which is no less trusted than the per-user file). Neither may be
// writable by anyone else: the file decides which modules COM loads.
enum class FileOwner { User, Machine };

// Reads the tree. A missing file is an empty registry. A file that is refused or damaged gives
// ERROR_BADDB and a line on standard error naming the file, the line and the reason; other
// failures give the Win32 code of the I/O error.
DWORD LoadRegistryFile(const std::string& path, FileOwner owner, CKey& root);

// Makes the directories above the file: private to a user, readable by all for the machine.
DWORD EnsureRegistryDirectory(const std::string& path, FileOwner owner);

// Writes the tree to a new file beside path (fsync) and renames it into place: mode 0600 for a
// user, 0644 for the machine (registry_copy.h).
DWORD SaveRegistryFile(const std::string& path, FileOwner owner, const CKey& root);

// A line on standard error about the registry file at path.
void ReportRegistryProblem(const std::string& path, const std::string& problem);

}  // namespace tarn::win32::registry
