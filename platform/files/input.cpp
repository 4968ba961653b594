#include "platform/files/input.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

int openInputAt(int dir, const std::string& name, int flags, int& fd) {
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0) return (flags & O_NOFOLLOW) != 0 && errno == ELOOP ? errSymbolicLink : errno;
    struct stat st {};
    int e = ::fstat(fd, &st) != 0  ? errno
            : S_ISDIR(st.st_mode)  ? EISDIR
            : !S_ISREG(st.st_mode) ? errNotRegularFile
                                   : 0;
    if (e == 0 && ::fcntl(fd, F_SETFL, 0) != 0) e = errno;
    if (e != 0) {
        ::close(fd);
        fd = -1;
    }
    return e;
}

int streamOf(int fd, std::FILE*& stream) {
    if ((stream = ::fdopen(fd, "rb")) != nullptr) return 0;
    const int e = errno;
    ::close(fd);
    return e;
}

}  // namespace

int openInputDescriptor(const std::string& path, int& fd, bool refuseLinks) {
    return openInputAt(AT_FDCWD, path, refuseLinks ? O_NOFOLLOW : 0, fd);
}

int openInputFile(const std::string& path, std::FILE*& stream) {
    stream = nullptr;
    int fd = -1;
    if (const int e = openInputAt(AT_FDCWD, path, 0, fd)) return e;
    return streamOf(fd, stream);
}

int openInputFile(int dir, const std::string& name, std::FILE*& stream) {
    stream = nullptr;
    int fd = -1;
    if (const int e = openInputAt(dir, name, O_NOFOLLOW, fd)) return e;
    return streamOf(fd, stream);
}

}  // namespace dos
