#include "platform/dos/filecopy.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// errno of a refused target, or 0 when `path` may be replaced or created.
int checkTarget(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if ((st.st_mode & S_IWUSR) == 0) return EACCES;
    return 0;
}

// The file a target name stands for: a symbolic link is followed to the file it names.
std::string targetPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) return path;
    return buf;
}

int copyBytes(int in, int out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

}  // namespace

int copyFile(const std::string& from, const std::string& to) {
    const std::string target = targetPath(to);
    if (const int refused = checkTarget(target)) return refused;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat src {};
    int e = ::fstat(in, &src) != 0      ? errno
            : S_ISDIR(src.st_mode)      ? EISDIR
            : !S_ISREG(src.st_mode)     ? EINVAL
                                        : 0;
    if (e != 0) {
        ::close(in);
        return e;
    }
    // The replaced file's owner and permissions stay, as when COPY writes into it.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    const mode_t mode = (replacing ? old.st_mode : src.st_mode) & 0777;

    const auto slash = target.find_last_of('/');
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                       ".copy-XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        e = errno;
        ::close(in);
        return e;
    }
    e = copyBytes(in, out);
    ::close(in);
    if (e == 0 && ::fchmod(out, mode) != 0) e = errno;
    if (e == 0 && replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)::fchown(out, old.st_uid, old.st_gid);  // possible for root only; else the user's own
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (e == 0 && ::futimens(out, times) != 0) e = errno;
    if (e == 0 && ::fsync(out) != 0) e = errno;
    if (::close(out) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(temp.c_str(), target.c_str()) != 0) e = errno;
    if (e != 0) ::unlink(temp.c_str());
    return e;
}

int eraseFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return EACCES;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace dos
