// Advisory locks (flock) on files and folders, for work that two processes must not do at once.
// Each answers 0 or a cause (file_error.h).
#pragma once
#include <cstddef>
#include <string>

#include "platform/files/file_error.h"

namespace dos {

// An advisory lock (flock) held on an open file or folder.
struct FileLock {
    int fd = -1;
};

// True when the file open as `fd` is one this process holds by lockFile (another descriptor of it
// then finds its lock taken, by this very process).
bool lockedHere(int fd);

// Opens the regular file `path` (not through a symbolic link; a FIFO refused without blocking)
// and takes its exclusive lock without waiting: errInUse when another process holds it, or
// when `path` named another file once the lock was taken. 0 and `lock` set, or the cause.
int lockFile(const std::string& path, FileLock& lock);
// The same of `name` in the folder open as `dir`.
int lockFile(int dir, const std::string& name, FileLock& lock);

// Takes the exclusive lock of the folder `path` without waiting, for work that several runs in
// one folder must not do at once: errInUse when another process holds it. 0 and `lock` set, or
// the cause.
int lockFolder(const std::string& path, FileLock& lock);

// Takes the lock of the open file `fd` without waiting and checks that `name` in the folder `dir`
// (AT_FDCWD: a path) still names it:
// 0, errInUse when another process holds it or the name went elsewhere, or the cause.
int lockOpenFile(int fd, int dir, const std::string& name);

// Reads up to count bytes of the locked file from position, `held` set to how many it held. 0,
// or the cause of a failed read.
int readLockedFile(const FileLock& lock, void* bytes, std::size_t count, long position,
                   std::size_t& held);

// Releases the lock and closes the file.
void unlockFile(FileLock& lock);

}  // namespace dos
