/*
 * The path is resolved one link per pass, with szTarget holding the current name throughout. Only
 * the last component is examined, so links among its directories stay in the text.
 */
#include "muxing/filters/symlink_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace tarn::tarnmux {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

}  // namespace

int FollowSymlinks(const char* pszPath, char* szTarget) {
    if (std::strlen(pszPath) >= PATH_MAX) return ENAMETOOLONG;
    std::strcpy(szTarget, pszPath);
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        // lstat looks at the link itself. Its failure also ends the walk with 0, which is how a
        // target that does not exist yet is returned.
        if (lstat(szTarget, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        char szLink[PATH_MAX];
        const ssize_t cch = readlink(szTarget, szLink, sizeof(szLink));
        if (cch < 0) return errno;
        // readlink adds no terminator and cuts silently, so a full buffer may hold a shortened
        // target.
        if (static_cast<size_t>(cch) >= sizeof(szLink)) return ENAMETOOLONG;
        szLink[cch] = '\0';
        if (szLink[0] == '/') {
            std::strcpy(szTarget, szLink);
            continue;
        }
        // A relative target is read from the link's own directory.
        const char* pszSlash = std::strrchr(szTarget, '/');
        // For "/a/b/link" pointing to "../c" this is 5, keeping "/a/b/" and giving "/a/b/../c".
        const int cchDir = pszSlash == nullptr ? 0 : static_cast<int>(pszSlash - szTarget + 1);
        char szJoined[PATH_MAX];
        const int cchJoined =
            std::snprintf(szJoined, sizeof(szJoined), "%.*s%s", cchDir, szTarget, szLink);
        if (cchJoined < 0 || static_cast<size_t>(cchJoined) >= sizeof(szJoined)) {
            return ENAMETOOLONG;
        }
        std::strcpy(szTarget, szJoined);
    }
    return ELOOP;
}

}  // namespace tarn::tarnmux
