// File copy with the effect of the DOS COPY command, done directly (DEL is deleteFile, files.h).
#pragma once
#include <string>

namespace dos {

// Copies the regular file `from` over `to` through the door of output.h: written beside the
// target and renamed over it only when complete and flushed, so on any failure the target is
// left as it was. An existing target keeps its owner, group, permissions, ACL and extended
// attributes (a new one gets the source's permissions); the copy gets the source's modification
// time, as COPY keeps the file date. A read-only target (no owner write permission), one that is
// not a regular file or `from` itself is refused; nothing is written through a symbolic link:
// one in the target's place is refused, or with replaceLink replaced itself. Returns 0 or the
// cause (file_error.h).
int copyFile(const std::string& from, const std::string& to, bool replaceLink = false);

}  // namespace dos
