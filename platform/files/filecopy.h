// File copy with the effect of the DOS COPY command, done directly (DEL is deleteFile, files.h).
#pragma once
#include <string>

#include "platform/files/output.h"

namespace dos {

// A copy written and flushed beside its target, not yet under its name.
struct PreparedCopy {
    Output out;
    FileStamp stamp;  // what the copy gets when it takes its name
};

// Writes a copy of the regular file `from` beside `to` through the door of output.h and flushes
// it; `to` is untouched until commitCopy. An existing target keeps its owner, group,
// permissions, ACL and extended attributes (a new one gets the source's permissions); the copy
// gets the source's modification time, as COPY keeps the file date. A read-only target (no owner
// write permission), one that is not a regular file or `from` itself is refused; nothing is
// written through a symbolic link: one in the target's place is refused, or with replaceLink
// replaced itself. 0 or the cause (file_error.h); on failure nothing is left.
int prepareCopy(const std::string& from, const std::string& to, bool replaceLink, PreparedCopy& copy);
// Renames the prepared copy onto its target; 0 or the cause, the target then as it was.
int commitCopy(PreparedCopy& copy);
// Drops a prepared copy; its target stays as it was.
void abandonCopy(PreparedCopy& copy);

}  // namespace dos
