// Preloaded into a program under test (LD_PRELOAD): faults of the calls that give files their
// names, and file systems without hard links, name exchange or extended attributes.
//   SHIM_LOG=FILE          one line per name operation (rename, renameat, renameat2, link,
//                          linkat) appended to FILE, before the operation is done
//   SHIM_FAIL_AT=N         the Nth name operation fails with EIO and changes nothing
//   SHIM_KILL_BEFORE=N     the process is killed (SIGKILL) instead of doing the Nth one
//   SHIM_KILL_AFTER=N      ... right after doing the Nth one
//   SHIM_NO_LINKS=1        hard links are refused (EPERM, as for another user's file)
//   SHIM_NO_EXCHANGE=1     renameat2 refuses RENAME_EXCHANGE (EINVAL)
//   SHIM_NO_XATTRS=1       extended attributes are not supported (ENOTSUP)
//   SHIM_FAIL_FOLDER_SYNC=1  fsync of a folder fails (EIO)
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace {

long setting(const char* name) {
    const char* text = ::getenv(name);
    return text == nullptr ? 0 : ::strtol(text, nullptr, 10);
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

long operations = 0;

// Counts and logs one name operation: false when it is to fail.
bool mayDo(const char* what) {
    ++operations;
    if (const char* log = ::getenv("SHIM_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char line[64];
            const int n = ::snprintf(line, sizeof line, "%ld %s\n", operations, what);
            (void)!::write(fd, line, static_cast<size_t>(n));
            ::close(fd);
        }
    }
    if (operations == setting("SHIM_KILL_BEFORE")) ::kill(::getpid(), SIGKILL);
    if (operations == setting("SHIM_FAIL_AT")) {
        errno = EIO;
        return false;
    }
    return true;
}

// After the operation, done or refused.
int done(int result) {
    if (operations == setting("SHIM_KILL_AFTER")) ::kill(::getpid(), SIGKILL);
    return result;
}

// True, with errno set, when the setting says the call is refused.
bool refused(const char* name, int cause) {
    if (setting(name) == 0) return false;
    errno = cause;
    return true;
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) noexcept {
    if (!mayDo("rename")) return -1;
    return done(real<int (*)(const char*, const char*)>("rename")(from, to));
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    if (!mayDo("renameat")) return -1;
    return done(
        real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    if (!mayDo((flags & RENAME_EXCHANGE) != 0 ? "exchange" : "renameat2")) return -1;
    if ((flags & RENAME_EXCHANGE) != 0 && refused("SHIM_NO_EXCHANGE", EINVAL)) return done(-1);
    using Function = int (*)(int, const char*, int, const char*, unsigned);
    return done(real<Function>("renameat2")(fromDir, from, toDir, to, flags));
}

int link(const char* from, const char* to) noexcept {
    if (!mayDo("link")) return -1;
    if (refused("SHIM_NO_LINKS", EPERM)) return done(-1);
    return done(real<int (*)(const char*, const char*)>("link")(from, to));
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    if (!mayDo("linkat")) return -1;
    if (refused("SHIM_NO_LINKS", EPERM)) return done(-1);
    return done(real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from,
                                                                                 toDir, to, flags));
}

int fsync(int fd) noexcept {
    struct stat st {};
    if (setting("SHIM_FAIL_FOLDER_SYNC") != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int)>("fsync")(fd);
}

// A file system that keeps no permissions (FAT through fusefat): chmod is not there.
int fchmod(int fd, mode_t mode) noexcept {
    if (refused("SHIM_NO_CHMOD", ENOSYS)) return -1;
    return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

#define NO_XATTR(call, ...)                            \
    if (refused("SHIM_NO_XATTRS", ENOTSUP)) return -1; \
    return real<decltype(&call)>(#call)(__VA_ARGS__)

int setxattr(const char* p, const char* n, const void* v, size_t s, int f) noexcept {
    NO_XATTR(setxattr, p, n, v, s, f);
}
int lsetxattr(const char* p, const char* n, const void* v, size_t s, int f) noexcept {
    NO_XATTR(lsetxattr, p, n, v, s, f);
}
int fsetxattr(int fd, const char* n, const void* v, size_t s, int f) noexcept {
    NO_XATTR(fsetxattr, fd, n, v, s, f);
}
ssize_t getxattr(const char* p, const char* n, void* v, size_t s) noexcept {
    NO_XATTR(getxattr, p, n, v, s);
}
ssize_t lgetxattr(const char* p, const char* n, void* v, size_t s) noexcept {
    NO_XATTR(lgetxattr, p, n, v, s);
}
ssize_t fgetxattr(int fd, const char* n, void* v, size_t s) noexcept {
    NO_XATTR(fgetxattr, fd, n, v, s);
}

}  // extern "C"
