// Flushes of the folders that renames change: each at once, or gathered while many files are
// replaced and done once a folder at the end.
#pragma once
#include <string>
#include <vector>

namespace dos {

// Flushes the folder that holds `path` to the disk, or notes it while flushes are gathered.
void flushFolderOf(const std::string& path);

// From now on flushFolderOf only notes the folder.
void gatherFolderFlushes();

// Flushes each folder noted since gatherFolderFlushes once and flushes at once again from now
// on. The folders whose flush failed go to `failed` with their causes; 0 when none failed,
// else the first cause.
struct FolderFailure {
    std::string folder;   // its key, folderToOpen (files.h) of the paths in it
    int cause;
    bool holds(const std::string& path) const;
};
int flushGatheredFolders(std::vector<FolderFailure>& failed);

}  // namespace dos
