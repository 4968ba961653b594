/*
 * Turns a cause into text for the user. The causes of file_error.h are negative and Linux errno
 * values positive, so one int holds both without a clash.
 */
#include "platform/files/file_error.h"

#include <cstring>

namespace dos {

const char* fileErrorText(int cause) {
    switch (cause) {
        case errSymbolicLink: return "is a symbolic link (nothing is written through one)";
        case errNotRegularFile: return "not a regular file";
        case errInUse: return "in use by another program";
        case errStickyFolder: return "another user's file in a folder where only owners may rename it";
        case errNoSuchFolder: return "no such folder";
        case errLineTooLong: return "line too long";
        case errIsInput: return "is the input file itself";
        case errFolderNotWritable: return "cannot write in its folder (the new copy is made there first)";
        // A later strerror call may overwrite this text, so a caller that keeps it must copy it.
        default: return std::strerror(cause);
    }
}

}  // namespace dos
