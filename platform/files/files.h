// DOS file services with DOS semantics on Linux; each answers 0 or a cause (file_error.h).
#pragma once
#include <string>

#include "platform/files/file_error.h"

namespace dos {

// Renames a file; refuses (EEXIST) when the target exists, as DOS does. Where the file system
// has neither a rename that refuses an existing target nor hard links (FAT through FUSE), the
// target is looked up first and then renamed onto: callers that others may race hold the
// folder's lock meanwhile. 0 or the cause.
int renameFile(const std::string& from, const std::string& to);
// The same with both names in the folder open as `dir` (AT_FDCWD: names as given).
int renameFile(int dir, const std::string& from, const std::string& to);

// Deletes a file as DOS's delete and DEL do: a read-only file (no owner write permission) is
// refused (EACCES), a folder too (EISDIR); a symbolic link is removed itself. 0 or the cause.
int deleteFile(const std::string& path);

// The one read-only test (yes/no, not a cause: a name that cannot be looked at has no
// attribute): true when `path` itself, not a file a link points to, is a regular file with the
// DOS read-only attribute (no owner write permission).
bool isReadOnly(const std::string& path);
bool isReadOnly(int dir, const std::string& name);
// The same of a file's mode bits (st_mode).
bool isReadOnlyMode(unsigned mode);

// Makes a write beyond the process's file-size limit fail like a write to a full disk instead
// of ending the program.
void reportOversizeWritesAsFailures();

// Makes a write to a pipe nobody reads any more fail (EPIPE) instead of ending the program.
void reportClosedPipeWritesAsFailures();

// The folder of `path` as a prefix: up to and with its last '/', "" for a name in the current
// folder. folderOf(path) + name names `name` beside `path`.
std::string folderOf(const std::string& path);

// The folder of `path` to open: folderOf(path), or "." for a name in the current folder. The
// one key of a folder (FolderFailure compares it).
std::string folderToOpen(const std::string& path);

// True when both paths name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// True when both paths name one directory entry (a file with a single name that both reach,
// as a case-insensitive file system makes "a.BAK" and "A.bak"), not two names of one file.
bool sameEntry(const std::string& a, const std::string& b);
bool sameEntry(int dir, const std::string& a, const std::string& b);

// A name to hand to the calls that take no folder descriptor (getxattr and its kin): `name` itself
// for AT_FDCWD, else the name below the folder open as `dir` through /proc/self/fd, which reaches
// that very folder however its path changed since.
std::string entryPath(int dir, const std::string& name);

}  // namespace dos
