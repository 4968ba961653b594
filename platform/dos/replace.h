// Files that take the place of another only when complete, and inputs that are regular files.
#pragma once
#include <cstdio>
#include <string>
#include "platform/dos/stamps.h"

namespace dos {

// Causes these functions report besides errno values: the name is a symbolic link (nothing is
// written through one), or it names something other than a regular file (directory, FIFO, device).
enum : int { errSymbolicLink = -1, errNotRegularFile = -2 };

// Text of a cause: strerror for errno values, a plain text for the two above.
const char* fileErrorText(int cause);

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

// Flushes the file to the disk, gives it the owner, group, permissions and modification time of
// `keep` (or, without one, the owner, group and permissions of the target it replaces, when
// there is one; a replaced link gives nothing), then renames it onto the target and flushes the folder. On any failure the
// temporary file is removed and the target is as it was. 0 or the cause.
int commitReplacement(Replacement& file, const FileStamp* keep = nullptr);

// Closes and removes the temporary file; the target is untouched.
void abandonReplacement(Replacement& file);

// Opens an existing regular file for reading (a FIFO is refused without blocking on it).
// 0 and `stream` set, or the cause.
int openInputFile(const std::string& path, std::FILE*& stream);
// The same as a file descriptor: 0 and `fd` set, or the cause.
int openInputDescriptor(const std::string& path, int& fd);

// 0 when `path` names a regular file (through links), else the cause.
int checkRegularFile(const std::string& path);

}  // namespace dos
