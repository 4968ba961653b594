/*
 * Flushes folders with fsync, at once or gathered. After gatherFolderFlushes, flushFolderAt keeps
 * one descriptor for each folder it meets, and flushGatheredFolders later flushes and closes them,
 * so many changes in one folder cost one flush.
 */
#include "platform/files/folder_flush.h"

#include <cerrno>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"

namespace dos {
namespace {

struct Noted {
    // Stays open until flushGatheredFolders closes it.
    int fd;
    std::string folder;
};

bool gathering = false;
std::map<std::pair<dev_t, ino_t>, Noted> gathered;  // by device and inode of the folder

// The folder open as `fd` flushed (or noted), the descriptor closed or kept.
int flushOpenFolder(int fd, const std::string& path) {
    // Reads the errno of the caller's open, so no other call may come between.
    if (fd < 0) return errno;
    struct stat st {};
    if (gathering && ::fstat(fd, &st) == 0 &&
        gathered.try_emplace({st.st_dev, st.st_ino}, Noted{fd, folderToOpen(path)}).second)
        return 0;
    // A folder noted before gets here while gathering; its first descriptor will do the flush, so
    // this one is only closed.
    const int cause = gathering || ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return cause;
}

}  // namespace

int flushFolderAt(int dir, const std::string& path) {
    // "." gives a second descriptor of the folder, because flushOpenFolder closes or keeps what it
    // gets and dir remains the caller's.
    const int fd = dir == AT_FDCWD
                       ? ::open(folderToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return flushOpenFolder(fd, path);
}

void gatherFolderFlushes() { gathering = true; }

int flushGatheredFolders(std::vector<FolderFailure>& failed) {
    gathering = false;
    int first = 0;
    for (auto& [key, noted] : gathered) {
        const int cause = ::fsync(noted.fd) == 0 ? 0 : errno;
        ::close(noted.fd);
        if (cause == 0) continue;
        failed.push_back({noted.folder, cause, key.first, key.second});
        // A failure does not stop the loop, so the other folders are still flushed.
        if (first == 0) first = cause;
    }
    gathered.clear();
    return first;
}

}  // namespace dos
