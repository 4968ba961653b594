// Files that take the place of another only when complete, inputs that are regular files, and
// advisory locks on files being replaced. Each answers 0 or a cause (file_error.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include "platform/dos/file_error.h"
#include "platform/dos/stamps.h"

namespace dos {

// A file being written under a temporary name in its target's folder.
struct Replacement {
    std::string target;     // the name the file takes when it is complete
    std::string tempPath;   // where it is written meanwhile
    std::FILE* stream = nullptr;
    bool replaceLink = false;   // a symbolic link in the target's place is replaced itself
};

// Creates a new temporary file beside `target` (never an existing entry) and opens it for
// writing. A target that exists must be a regular file, not a symbolic link; with replaceLink
// a link there is replaced by the new file (the file it points to is left alone). 0 or the
// cause.
int beginReplacement(const std::string& target, Replacement& file, bool replaceLink = false);

// Flushes what was written to the temporary file (through any descriptor) to the disk. 0 or the
// cause; the file stays open.
int flushReplacement(Replacement& file);

// Flushes the file to the disk, gives it the owner, group, permissions and modification time of
// `keep` (or, without one, the owner, group and permissions of the target it replaces, when
// there is one; a replaced link gives nothing), then renames it onto the target and flushes the folder. On any failure the
// temporary file is removed and the target is as it was. 0 or the cause.
int commitReplacement(Replacement& file, const FileStamp* keep = nullptr);

// Starts the disk writes of what has been written to `fd` (the first `written` bytes) once a
// few megabytes have gathered since the last start (`started`, updated), so that the flush
// before the rename waits for little. Only starts them: nothing waits here.
void writeBehind(int fd, std::int64_t written, std::int64_t& started);

// EACCES when `target` is an existing file with the DOS read-only attribute (no owner write
// permission), which a replacement by rename would get around; else 0.
int checkNotReadOnly(const std::string& target);

// Closes and removes the temporary file; the target is untouched.
void abandonReplacement(Replacement& file);

// Opens an existing regular file for reading (a FIFO is refused without blocking on it).
// 0 and `stream` set, or the cause.
int openInputFile(const std::string& path, std::FILE*& stream);
// The same as a file descriptor: 0 and `fd` set, or the cause.
int openInputDescriptor(const std::string& path, int& fd);

// 0 when `path` names a regular file (through links), else the cause.
int checkRegularFile(const std::string& path);

// Removes what killed earlier replacements of `target` left: temporary files named as
// beginReplacement and keepAlsoAs name them. Only while no other process replaces `target`
// (hold the lock of the file that `target` names).
void removeStaleReplacements(const std::string& target);

// Gives the file `existing` the further name `target`, replacing in one step whatever `target`
// named (a hard link under a temporary name, renamed onto `target`), and flushes the folder.
// Where the file system has no hard links, `existing` is renamed onto `target` instead and
// `moved` is set: it then has only the new name. Nothing changes when `target` names the file
// already. 0 or the cause; on failure nothing changed.
int keepAlsoAs(const std::string& existing, const std::string& target, bool& moved);

// 0 when there is no entry `path`, or it is a regular file (not a symbolic link) that the caller
// may replace by a rename: errStickyFolder when the folder's sticky bit reserves that to the
// owners of the file and of the folder; the cause of a failed look-up (a name too long).
int checkMayReplace(const std::string& path);

// An advisory lock (flock) held on an open regular file.
struct FileLock {
    int fd = -1;
};

// Opens the regular file `path` (not through a symbolic link; a FIFO refused without blocking)
// and takes its exclusive lock without waiting: errInUse when another process holds it, or
// when `path` named another file once the lock was taken. 0 and `lock` set, or the cause.
int lockFile(const std::string& path, FileLock& lock);

// Takes the exclusive lock of the folder `path` without waiting, for work that several runs in
// one folder must not do at once: errInUse when another process holds it. 0 and `lock` set, or
// the cause.
int lockFolder(const std::string& path, FileLock& lock);

// Reads up to count bytes of the locked file from position; returns how many it held.
std::size_t readLockedFile(const FileLock& lock, void* bytes, std::size_t count, long position);

// Releases the lock and closes the file.
void unlockFile(FileLock& lock);

}  // namespace dos
