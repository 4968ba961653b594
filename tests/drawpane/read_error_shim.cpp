// Put in front of the C library (LD_PRELOAD): reads of the file named by SHIM_EIO_FILE that
// reach byte SHIM_EIO_AT or beyond fail with EIO, as a failing disk makes them.
#include <dlfcn.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool failsHere(int fd, off_t offset, size_t count) {
    const char* name = std::getenv("SHIM_EIO_FILE");
    const char* at = std::getenv("SHIM_EIO_AT");
    if (!name || !at) return false;
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0) return false;
    path[n] = '\0';
    return std::strcmp(path, name) == 0 && offset + static_cast<off_t>(count) > std::atoll(at);
}

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

ssize_t preadThrough(const char* symbol, int fd, void* buffer, size_t count, off_t offset) {
    if (failsHere(fd, offset, count)) {
        errno = EIO;
        return -1;
    }
    const auto real = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, symbol));
    return real(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return preadThrough("pread", fd, buffer, count, offset);
}
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return preadThrough("pread64", fd, buffer, count, offset);
}
