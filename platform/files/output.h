// The one door to every output: a file that takes the place of another (or a new name) only when
// it is complete. A program states the rules of its output as data; the door does the same-file
// test, the read-only test, the lock, the temporary name, the writes, the flush, the keeping of
// owner, group, mode, time, ACL and extended attributes, and the rename. Each answers 0 or a cause
// (file_error.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include <fcntl.h>

#include "platform/files/file_error.h"
#include "platform/files/lock.h"
#include "platform/files/stamps.h"

namespace dos {

// What an output must respect.
struct OutputRules {
    std::string notInput = {};   // the input it must never be ("" for none): errIsInput
    bool refuseReadOnly = true;  // a target with the read-only attribute is refused (EACCES)
    bool replaceLink = false;    // a symbolic link in the target's place is replaced, else refused
    bool lockTarget = true;      // an existing target is locked while it is replaced (errInUse)
    std::string copyOf = {};     // a new target is a copy of this file: it gets no more
                                 // permissions than it, and its ACL ("" for none: the usual mode)
};

// Bytes written to a file and bytes whose disk writes were started (write-behind).
struct WriteProgress {
    std::int64_t written = 0;
    std::int64_t started = 0;
};

// An output being written under a temporary name in its target's folder. The temporary file is
// locked (flock) while it is written: a file of that name whose lock is free is stale.
struct Output {
    int dir = AT_FDCWD;    // the folder target and tempPath are names in (not owned), or AT_FDCWD
    std::string target;    // the name the file takes when it is complete
    std::string tempPath;  // where it is written meanwhile
    int fd = -1;
    bool replaceLink = false;
    std::string copyOf;   // rules.copyOf
    FileLock targetLock;  // the target's lock while it is replaced
    WriteProgress progress;
    int cause = 0;        // the first failed write, 0 while there is none
    int folderCause = 0;  // commitOutput's flush of the folder failed (the file is in place)
};

// The checks of openOutput alone, nothing created: 0 or the cause it would refuse with.
int checkOutput(const std::string& target, const OutputRules& rules);
int checkOutput(int dir, const std::string& target, const OutputRules& rules);

// Opens a new temporary file beside `target` for writing, after the checks: the input it must
// not be (errIsInput), the read-only attribute (EACCES), a link (errSymbolicLink), a folder
// (EISDIR) or another non-regular file (errNotRegularFile), another user's file in a sticky
// folder (errStickyFolder), another run replacing it (errInUse), a missing folder (ENOENT).
// Removes the temporary files of `target` that killed earlier runs left. 0 and `out` set, or the
// cause.
int openOutput(const std::string& target, const OutputRules& rules, Output& out);
// The same of the name `target` in the folder open as `dir`, which stays open while `out` is in
// use: every step goes through it, never through the folder's path.
int openOutput(int dir, const std::string& target, const OutputRules& rules, Output& out);

// Writes all the bytes to `fd`, retrying after a signal; a write that takes nothing counts as a
// full disk (ENOSPC). With `progress`, the disk writes are started as the file grows. 0 or the
// cause.
int writeAll(int fd, std::string_view bytes, WriteProgress* progress = nullptr);
// Starts the disk writes of what has been written to `fd` once a few megabytes have gathered
// since the last start, so that the flush before the rename waits for little. Only starts them.
void writeBehind(int fd, WriteProgress& progress);
// The same to an output; after the first failure (kept in out.cause) nothing more is written.
int writeAll(Output& out, std::string_view bytes);

// Starts the disk writes of all that was written to the output, for a caller about to flush many
// outputs (their writes then overlap). Only starts them.
void startWriteBack(Output& out);

// Flushes what was written (through any descriptor of the file) to the disk. 0 or the cause.
int flushOutput(Output& out);

// Flushes the file, gives it the owner, group and permissions of the file it replaces (or, with
// `keep`, those and the modification time of `keep`; a new file gets the usual mode, less what
// the file it copies lacks), the ACL and extended attributes of the replaced file, renames it
// onto the target and flushes the folder. A write failure noted earlier is answered here. On any
// failure the temporary file is removed and the target is as it was. 0 or the cause. A failed
// flush of the folder after the rename is not among them (the target holds the new file; only
// its name may not yet survive a power loss): it is kept in out.folderCause for the caller to
// report.
int commitOutput(Output& out, const FileStamp* keep = nullptr);

// commitOutput without the flush and the rename, for a caller that flushed the file (flushOutput,
// or many files at once) and moves it into place itself, through more than one name: given its
// attributes as commitOutput gives them and closed, still under out.tempPath. A write failure
// noted earlier is answered here. On failure the file is removed. 0 or the cause.
int completeOutput(Output& out, const FileStamp* keep = nullptr);

// Renames the temporary file to `path` (a hidden name beside the target that does not exist),
// which it keeps as out.tempPath. 0 or the cause; on failure nothing changed.
int renameOutput(Output& out, const std::string& path);

// Closes and removes the temporary file; the target is untouched.
void abandonOutput(Output& out);

// Removes what killed earlier runs left beside `target`: temporary files of its name whose lock
// is free, owned by this user (of any user, for root).
void removeStaleOutputs(const std::string& target);
void removeStaleOutputs(int dir, const std::string& target);
// The same for several targets of the folder open as `dir` in one reading of it; every other
// name of the folder is given to `others`, if any.
void removeStaleOutputs(int dir, const std::vector<std::string>& targets,
                        const std::function<void(const std::string&)>& others = {});

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files of the open outputs and then
// end the program as the signal does.
void removeOutputsOnSignals();

// 0 when there is no entry `path`, or it is a regular file (not a symbolic link) that the caller
// may replace by a rename: errStickyFolder when the folder's sticky bit reserves that to the
// owners of the file and of the folder; the cause of a failed look-up (a name too long).
int checkMayReplace(const std::string& path);
int checkMayReplace(int dir, const std::string& name);

}  // namespace dos
