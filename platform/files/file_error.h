// What every file service of platform/files and platform/dos answers: 0 when it was done, else the cause of the
// failure, an errno value or one of the causes below. The programs show the cause's text; the
// BASIC console names it by its run-time error (basic_console.h).
#pragma once

namespace dos {

// Causes besides errno values: the name is a symbolic link (nothing is written through one), it
// names something other than a regular file (directory, FIFO, device), another process holds
// the file's lock, the folder's sticky bit keeps the caller from renaming or deleting another
// user's file, the folder of a file to create does not exist, a line is longer than a reader
// takes, an output names the program's input, a file that may be written cannot be replaced
// because no new file may be made in its folder.
enum : int {
    errSymbolicLink = -1,
    errNotRegularFile = -2,
    errInUse = -3,
    errStickyFolder = -4,
    errNoSuchFolder = -5,
    errLineTooLong = -6,
    errIsInput = -7,
    errFolderNotWritable = -8,
};

// Text of a cause: strerror for errno values, a plain text for the ones above.
const char* fileErrorText(int cause);

}  // namespace dos
