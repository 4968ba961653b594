// A file's date, time, permissions and owner, kept across the replacement of the file.
#pragma once
#include <cstdint>
#include <string>

namespace dos {

// The full modification time (nanoseconds kept, not only the 2-second DOS value), the
// permission bits and the owner of a file.
struct FileStamp {
    int64_t seconds = 0;
    long nanoseconds = 0;
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
};

// The look-ups answer yes or no (errno set), not a cause: their callers only ask whether there
// is such a file, and name the failure of the step that needed it.
bool readFileStamp(const std::string& path, FileStamp& stamp);
// The same of an open file.
bool readFileStamp(int fd, FileStamp& stamp);
// Size of a regular file in bytes; false when there is no such file.
bool fileLength(const std::string& path, uint64_t& length);

// Gives the open file the stamp's modification time, owner, group and permissions. The owner and
// group can be given away only by a privileged process; otherwise they stay the caller's, and a
// group the file cannot keep gets none of the old group's rights. 0 or the cause.
int applyFileStamp(int fd, const FileStamp& stamp);

// True for the cause of a chmod on a file system that keeps no permissions (FAT through some
// FUSE drivers): the file is as good, it has the modes the mount gives every file.
bool keepsNoModes(int cause);

}  // namespace dos
