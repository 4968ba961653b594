// DOS file services with DOS semantics on Linux; each answers 0 or a cause (file_error.h).
#pragma once
#include <string>

#include "platform/files/file_error.h"

namespace dos {

// Renames a file; refuses (EEXIST) when the target exists, as DOS does. 0 or the cause.
int renameFile(const std::string& from, const std::string& to);

// Deletes a file as DOS's delete and DEL do: a read-only file (no owner write permission) is
// refused (EACCES), a folder too (EISDIR); a symbolic link is removed itself. 0 or the cause.
int deleteFile(const std::string& path);

// The one read-only test (yes/no, not a cause: a name that cannot be looked at has no
// attribute): true when `path` itself, not a file a link points to, is a regular file with the
// DOS read-only attribute (no owner write permission).
bool isReadOnly(const std::string& path);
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

}  // namespace dos
