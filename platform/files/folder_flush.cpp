#include "platform/files/folder_flush.h"

#include <cerrno>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/files.h"

namespace dos {
namespace {

bool gathering = false;
std::set<std::string> gathered;

int flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int cause = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return cause;
}

}  // namespace

void flushFolderOf(const std::string& path) {
    if (gathering)
        gathered.insert(folderToOpen(path));
    else
        (void)flushFolder(folderToOpen(path));
}

bool FolderFailure::holds(const std::string& path) const { return folderToOpen(path) == folder; }

void gatherFolderFlushes() { gathering = true; }

int flushGatheredFolders(std::vector<FolderFailure>& failed) {
    gathering = false;
    int first = 0;
    for (const std::string& folder : gathered) {
        if (const int cause = flushFolder(folder)) {
            failed.push_back({folder, cause});
            if (first == 0) first = cause;
        }
    }
    gathered.clear();
    return first;
}

}  // namespace dos
