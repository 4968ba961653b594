#include "platform/files/stamps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

void fromStat(const struct stat& st, FileStamp& stamp) {
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    stamp.mode = st.st_mode & 07777;
    stamp.owner = st.st_uid;
    stamp.group = st.st_gid;
}

void stampTimes(const FileStamp& stamp, struct timespec times[2]) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp.seconds);
    times[1].tv_nsec = stamp.nanoseconds;
}

// Owner before mode: chown clears the set-id bits that the mode then puts back. True when the
// file has the stamp's group.
bool giveOwner(int fd, const FileStamp& stamp) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (st.st_uid == stamp.owner && st.st_gid == stamp.group) return true;
    // Unprivileged, only the group may change (to one of the caller's); the owner stays.
    if (::fchown(fd, stamp.owner, stamp.group) == 0) return true;
    return ::fchown(fd, static_cast<uid_t>(-1), stamp.group) == 0 || st.st_gid == stamp.group;
}

}  // namespace

bool readFileStamp(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    fromStat(st, stamp);
    return true;
}

bool keepsNoModes(int cause) { return cause == ENOSYS || cause == EOPNOTSUPP; }

bool readFileStamp(int fd, FileStamp& stamp) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    fromStat(st, stamp);
    return true;
}

int applyFileStamp(int fd, const FileStamp& stamp) {
    struct timespec times[2];
    stampTimes(stamp, times);
    // The group's rights were for the old group: another group never gets them.
    const mode_t mode = static_cast<mode_t>(stamp.mode) & (giveOwner(fd, stamp) ? ~0u : ~02070u);
    if (::fchmod(fd, mode) != 0 && !keepsNoModes(errno)) return errno;
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

bool fileLength(const std::string& path, uint64_t& length) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    length = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace dos
