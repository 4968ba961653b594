/*
 * Takes exclusive flock locks without waiting and keeps a process-wide list of the files locked
 * through lockFile. That function opens the name, checks its type, has lockOpenFile take the lock
 * and confirm the name, then records device and inode. unlockFile drops the record and closes the
 * descriptor. Locks from lockFolder or from a direct lockOpenFile call are not recorded, so
 * lockedHere does not report them.
 */
#include "platform/files/lock.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// The files this process holds by lockFile, by device and inode.
std::vector<std::pair<dev_t, ino_t>> heldFiles;

std::pair<dev_t, ino_t> identity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

}  // namespace

bool lockedHere(int fd) {
    return std::find(heldFiles.begin(), heldFiles.end(), identity(fd)) != heldFiles.end();
}

int lockOpenFile(int fd, int dir, const std::string& name) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? errInUse : errno;
    // Another process may have replaced or removed the name between the open and the lock.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0) return errno;
    // The lock belongs to the opened inode, not to the name, so a replaced name would leave this
    // run holding a file others no longer open. On this failure the descriptor still holds the
    // lock until the caller closes it.
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return errInUse;
    return 0;
}

int lockFile(const std::string& path, FileLock& lock) { return lockFile(AT_FDCWD, path, lock); }

int lockFile(int dir, const std::string& name, FileLock& lock) {
    lock = FileLock{};
    const int fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        // ELOOP can also come from a loop of links among the parent folders, so the entry itself
        // is looked at before blaming it.
        return e == ELOOP && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(st.st_mode)
                   ? errSymbolicLink
                   : e;
    }
    struct stat held {};
    int e = ::fstat(fd, &held) != 0  ? errno
            : S_ISDIR(held.st_mode)  ? EISDIR
            : !S_ISREG(held.st_mode) ? errNotRegularFile
                                     : lockOpenFile(fd, dir, name);
    if (e == 0 && ::fcntl(fd, F_SETFL, 0) != 0) e = errno;
    if (e != 0) {
        ::close(fd);
        return e;
    }
    lock.fd = fd;
    heldFiles.push_back(identity(fd));
    return 0;
}

int lockFolder(const std::string& path, FileLock& lock) {
    lock = FileLock{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno == EWOULDBLOCK ? errInUse : errno;
        ::close(fd);
        return e;
    }
    lock.fd = fd;
    return 0;
}

int readLockedFile(const FileLock& lock, void* bytes, std::size_t count, long position,
                   std::size_t& held) {
    held = 0;
    // A read may come up short: with count 100 and 60 bytes read, the next asks for 40 at position
    // + 60. End of file then leaves held at 60 and still answers 0.
    while (held < count) {
        const ssize_t n = ::pread(lock.fd, static_cast<char*>(bytes) + held, count - held,
                                  static_cast<off_t>(position) + static_cast<off_t>(held));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        held += static_cast<std::size_t>(n);
    }
    return 0;
}

void unlockFile(FileLock& lock) {
    if (lock.fd < 0) return;
    // Looked up before the close, because identity needs the open descriptor.
    const auto held = std::find(heldFiles.begin(), heldFiles.end(), identity(lock.fd));
    if (held != heldFiles.end()) heldFiles.erase(held);
    ::close(lock.fd);  // closing the only descriptor releases the lock
    lock.fd = -1;
}

}  // namespace dos
