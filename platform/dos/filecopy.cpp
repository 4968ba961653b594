#include "platform/dos/filecopy.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/replace.h"

namespace dos {

namespace {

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

int copyFile(const std::string& from, const std::string& to, bool replaceLink) {
    if (const int e = checkNotReadOnly(to)) return e;
    struct stat old {};
    const bool replacing = ::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::FILE* in = nullptr;
    if (const int e = openInputFile(from, in)) return e;
    Replacement copy;
    if (const int e = beginReplacement(to, copy, replaceLink)) {
        std::fclose(in);
        return e;
    }
    struct stat src {}, made {};
    int e = ::fstat(::fileno(in), &src) != 0 || ::fstat(::fileno(copy.stream), &made) != 0
                ? errno
                : copyBytes(::fileno(in), ::fileno(copy.stream));
    std::fclose(in);
    if (e != 0) {
        abandonReplacement(copy);
        return e;
    }
    // The source's date; the replaced file's owner and permissions, as when COPY writes into it.
    FileStamp stamp;
    stamp.seconds = src.st_mtim.tv_sec;
    stamp.nanoseconds = src.st_mtim.tv_nsec;
    const struct stat& kept = replacing ? old : src;
    stamp.mode = kept.st_mode & (replacing ? 07777u : 0777u);
    stamp.owner = replacing ? old.st_uid : made.st_uid;
    stamp.group = replacing ? old.st_gid : made.st_gid;
    return commitReplacement(copy, &stamp);
}

}  // namespace dos
