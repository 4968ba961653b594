#include "platform/files/folder_flush.h"

#include <cerrno>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace dos {
namespace {

bool gathering = false;
std::set<std::string> gathered;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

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
        gathered.insert(folderOf(path));
    else
        (void)flushFolder(folderOf(path));
}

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
