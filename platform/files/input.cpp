/*
 * Opens a path without blocking, checks on the open descriptor that it is a regular file, and
 * hands it back in blocking mode, bare or wrapped in a stdio stream.
 */
#include "platform/files/input.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

int openInputDescriptor(const std::string& path, int& fd, bool refuseLinks) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (refuseLinks ? O_NOFOLLOW : 0));
    if (fd < 0) return refuseLinks && errno == ELOOP ? errSymbolicLink : errno;
    struct stat st {};
    int e = ::fstat(fd, &st) != 0  ? errno
            : S_ISDIR(st.st_mode)  ? EISDIR
            : !S_ISREG(st.st_mode) ? errNotRegularFile
                                   : 0;
    // Clears O_NONBLOCK, which was needed only so that opening a FIFO could not wait for a writer.
    if (e == 0 && ::fcntl(fd, F_SETFL, 0) != 0) e = errno;
    if (e != 0) {
        ::close(fd);
        fd = -1;
    }
    return e;
}

int openInputFile(const std::string& path, std::FILE*& stream) {
    stream = nullptr;
    int fd = -1;
    if (const int e = openInputDescriptor(path, fd)) return e;
    if ((stream = ::fdopen(fd, "rb")) != nullptr) return 0;
    // Saved first, since close may change errno.
    const int e = errno;
    ::close(fd);
    return e;
}

}  // namespace dos
