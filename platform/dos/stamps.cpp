/*
 * Reads a file's modification time and permission bits into a stamp, puts them back on a path, and
 * tells a regular file's length. Symbolic links are followed throughout.
 */
#include "platform/dos/stamps.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace dos {

bool readFileStamp(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    stamp.mode = st.st_mode & 07777;
    return true;
}

bool applyFileStamp(const std::string& path, const FileStamp& stamp) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp.seconds);
    times[1].tv_nsec = stamp.nanoseconds;
    // The result is held back so that the permissions are still set when the time could not be.
    bool timed = ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    return ::chmod(path.c_str(), static_cast<mode_t>(stamp.mode)) == 0 && timed;
}

bool fileLength(const std::string& path, uint64_t& length) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    length = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace dos
