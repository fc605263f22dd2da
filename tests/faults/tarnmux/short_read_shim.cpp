// Preloaded into tarnmux: reads of one file (by inode, TARN_SHORT_READ_INODE) end early, as if
// the file had been cut, once TARN_SHORT_READ_AFTER bytes of it have been read in all, by any
// descriptor. Stands in for a file that shrinks between two passes over it.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long long> g_llRead{0};

bool IsShortened(int fd) {
    static const char* const pszInode = std::getenv("TARN_SHORT_READ_INODE");
    struct stat info {};
    return pszInode != nullptr && fstat(fd, &info) == 0 &&
           static_cast<unsigned long long>(info.st_ino) == std::strtoull(pszInode, nullptr, 10);
}

long long Allowance() {
    static const char* const pszAfter = std::getenv("TARN_SHORT_READ_AFTER");
    return pszAfter != nullptr ? std::atoll(pszAfter) : 0;
}

// Runs the real call unless the file's allowance is used up; counts what it read.
template <class Call>
ssize_t Counted(int fd, Call call) {
    if (!IsShortened(fd)) return call();
    if (g_llRead.load() >= Allowance()) return 0;
    const ssize_t n = call();
    if (n > 0) g_llRead += n;
    return n;
}

template <class F>
F Next(const char* pszName) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, pszName));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t read(int fd, void* p, size_t cb) {
    static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    return Counted(fd, [&] { return real(fd, p, cb); });
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* p, size_t cb, off_t off) {
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return Counted(fd, [&] { return real(fd, p, cb, off); });
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* p, size_t cb, off64_t off) {
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return Counted(fd, [&] { return real(fd, p, cb, off); });
}

}  // extern "C"
