// Flushes of the folders that renames change: each at once, or gathered while many files are
// replaced and done once a folder at the end.
#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

namespace dos {

// Flushes the folder open as `dir` (AT_FDCWD: the folder of `path`) to the disk, or notes it
// while flushes are gathered; `path` names a file in it, for the folder's name in a failure. 0
// (also when only noted) or the cause of the failed flush.
int flushFolderAt(int dir, const std::string& path);

// From now on flushFolderAt only notes the folder.
void gatherFolderFlushes();

// Flushes each folder noted since gatherFolderFlushes once and flushes at once again from now
// on. The folders whose flush failed go to `failed` with their causes (the folder as the path of
// the file that noted it shows it: up to its last '/', or "."); 0 when none failed, else the
// first cause.
struct FolderFailure {
    std::string folder;  // its key, folderToOpen (files.h) of the paths in it
    int cause;
    dev_t device;  // of the folder: the key callers compare
    ino_t inode;
};
int flushGatheredFolders(std::vector<FolderFailure>& failed);

}  // namespace dos
