// Keeping a file's previous content under a backup name while a replacement takes its place:
// the lock of a backup name, the record of the file a backup was kept for, the names a
// replacement goes through and the installation itself. Each answers 0 or a cause
// (file_error.h). Every name is one of the folder open as `dir` (no '/' in it): each step goes
// through that descriptor, never through the folder's path.
#pragma once
#include <string>
#include <vector>
#include "platform/files/folder_flush.h"
#include "platform/files/lock.h"
#include "platform/files/output.h"
#include "platform/files/stamps.h"

namespace dos {

// Takes the exclusive lock (flock) of the folder `dir`, waiting while another process holds it
// (errInUse after half a minute): a backup in it is checked and replaced only under this lock,
// so that two files of one backup name never replace it at once. It also stands in for a rename
// that refuses an existing target where the file system has none (renameFile). 0 and `lock` set
// (unlockFile releases it), or the cause.
int holdFolder(int dir, FileLock& lock);

// The record kept with a backup: the names of the drawings whose previous content it holds (one
// file may have several names: hard links), as an extended attribute of the file, or, where the
// file system keeps no such attributes (FAT), in a small hidden file beside the backup
// (recordFileOf). recordKeptFor adds `name` to the record of the open file (the record of a file
// with one name is that name alone): ENOTSUP where there are no attributes, EACCES on a file the
// caller may not write.
int recordKeptFor(int fd, const std::string& name);
// The names recorded for the file `name`: 0 and `names` set; ENODATA when it has no record; the
// cause when it cannot be read. With `recordFile`, the record file of that backup name is read
// where the file system keeps no attributes.
int readKeptFor(int dir, const std::string& name, std::vector<std::string>& names,
                bool recordFile = false);
// The record file of a backup name where there are no attributes: written (flushed, renamed into
// place) before `drawing`'s original takes the backup name. 0 or the cause.
std::string recordFileOf(const std::string& backup);
int writeRecordFile(int dir, const std::string& backup, const std::string& drawing);
// Whether `names` holds `name`.
bool recordNames(const std::vector<std::string>& names, const std::string& name);

// The first other regular file of the folder whose name up to its last dot equals `stem`
// without regard to case (in name order; `name` and `besides` not counted); empty when there is
// none.
std::string otherFileOfStem(int dir, const std::string& name, const std::string& stem,
                            const std::string& besides);

// True when another name in the folder with the stem `stem` (compared as above) is the same file
// as `name`: a hard link beside it.
bool linkedWithinStem(int dir, const std::string& name, const std::string& stem);

// Whether `name` is a hidden name that an original of a drawing of the stem `stem` may wait
// under (nextNameOf of a drawing of the stem, previousNameOf of its backup).
bool mayWaitForStem(const std::string& name, const std::string& stem);

// True when another process holds the lock (flock) of the file `name` names: a file in use, not
// a leftover. A file this process locked itself (lockedHere) is not another's.
bool lockedByAnother(int dir, const std::string& name);

// True when both names exist (links not followed) and name one file.
bool namesOneFile(int dir, const std::string& a, const std::string& b);

// The hidden names of a replacement on its way. nextNameOf(target): the replacement is
// written under it (".NAME.acad-emco-next" beside the target). previousNameOf(backup): the
// file the target named before takes it while it becomes the backup (".NAME.BAK.acad-emco-prev",
// keyed by the backup, so that files sharing a backup name find it). A hash of the whole name
// stands in for its end when it is too long. After a kill either may be left; recovering them
// is the caller's.
std::string nextNameOf(const std::string& target);
std::string previousNameOf(const std::string& backup);
// The target that a name from nextNameOf belongs to, in the same folder; empty for any other
// name (and for names shortened by a hash).
std::string targetOfLeftover(const std::string& path);
// The same of the backup a name from previousNameOf belongs to.
std::string backupOfLeftover(const std::string& path);

// Renames the temporary file of `file` to nextNameOf(target), which must not exist.
int moveToNextName(Output& file);

// Renames `from` onto `to`, replacing it; when both were names of one file (the rename then
// does nothing), `from` is removed.
int moveOnto(int dir, const std::string& from, const std::string& to);

// Puts the complete, flushed replacement `file` (under nextNameOf(target), see moveToNextName) in
// the place of its target with the owner, group, permissions and time of `keep`, and the file the
// target named before under `backup`, replacing what that named. The target's name never
// disappears where the file system has hard links or exchanges names in one step: the previous
// file is linked under previousNameOf(backup), the replacement renamed onto the target, the
// link renamed onto the backup; without links, replacement and target exchange their names and
// the previous file is renamed onto the backup; with neither, the previous file is renamed
// away first. On failure the target and the old backup are as they were (`backupFailed` says
// whether the step that failed was one of the backup's) and the replacement is removed; only
// when undoing fails too a name from nextNameOf or previousNameOf is left. The last changes are
// made durable by flushFolderAt, the caller's (once for many, or after releasing a lock). The
// caller holds the folder's lock (holdFolder) on entry; it is released here once the previous
// file has its hidden name (which the caller's lock on that file, the target's lockFile, marks
// as in use from then on), or on return.
int installKeepingBackup(Output& file, const FileStamp& keep, const std::string& backup,
                         FileLock& folder, bool& backupFailed);

}  // namespace dos
