// Where a write through a name lands: a symbolic link at the output's name is written through,
// as cp and FFmpeg do, so that the link stays and its target is replaced.
#pragma once

namespace tarn::tarnmux {

// Copies into szTarget (PATH_MAX bytes) the path that pszPath names once every symbolic link
// in the chain at it is followed; the last one need not exist yet. 0, or the errno that stopped
// it (ELOOP for a chain that does not end, ENAMETOOLONG, readlink's).
int FollowSymlinks(const char* pszPath, char* szTarget);

}  // namespace tarn::tarnmux
