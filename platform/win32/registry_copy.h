// The new contents of a registry file on their way in. They are written to an unnamed file
// beside it (where the file system allows) that gets a name only for the rename that puts it in
// place, while the termination signals wait; what a writer killed in between left is cleared by
// the next writer, under the writers' lock.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/win32/types.h"

namespace tarn::win32::registry {

// Writes text to a new file (mode, fsync) in path's directory and renames it over path.
DWORD ReplaceWithNewCopy(const std::string& path, mode_t mode, const std::string& text);

// Removes the new copies of path that writers left when they were killed: regular files of the
// caller's own under the copies' names. Only under the writers' lock, where no writer has one.
void RemoveLeftCopies(const std::string& path);

// A name a new copy of path may have: "<path>.new-" and six letters or digits.
bool IsNewCopyName(const std::string& path, const std::string& name);

}  // namespace tarn::win32::registry
