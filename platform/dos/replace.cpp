/*
 * Builds a file under a hidden temporary name in its target's folder and renames it into place, so
 * that the target's name leads to the old content or the complete new one. beginReplacement opens
 * the temporary file, the caller writes to its stream, and commitReplacement or abandonReplacement
 * ends the work. Beside this, the code opens inputs that must be regular files, holds flock locks
 * through an open descriptor until unlockFile, and gives a finished file a further name by a hard
 * link.
 */
#include "platform/dos/replace.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/folder_flush.h"

namespace dos {

namespace {

// Longest base name kept in a temporary name, so that ".NAME.XXXXXX" fits a name component.
constexpr std::size_t tempBaseLimit = 240;
// Must equal the number of X's given to mkostemp. The longest temporary name is 1 + 240 + 1 + 6 =
// 248 bytes, within the usual limit of 255.
constexpr std::size_t tempSuffixLength = 6;   // the XXXXXX

// Keeps the slash, so that a name can be appended directly: "a/b" gives "a/". A bare name gives
// "", which callers that open the folder must turn into ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".NAME." of a temporary name beside `target` (the base name cut to tempBaseLimit), without
// the folder.
std::string tempPrefix(const std::string& target) {
    const auto slash = target.find_last_of('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > tempBaseLimit) base.resize(tempBaseLimit);
    return "." + base + ".";
}

// Requiring exactly six letters or digits keeps the files of other targets apart: for target "a",
// the name ".a.b.Q1w2E3" has the prefix ".a.", but the rest, "b.Q1w2E3", contains a dot and is
// refused.
bool isTempSuffix(const char* text) {
    std::size_t n = 0;
    for (; text[n] != 0; ++n)
        if (!std::isalnum(static_cast<unsigned char>(text[n]))) return false;
    return n == tempSuffixLength;
}

// 0 when `target` may be replaced or created.
int checkTarget(const std::string& target, bool replaceLink) {
    struct stat st {};
    // lstat judges the entry itself, so a link is seen as a link even when it points to nothing.
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode)) return replaceLink ? 0 : errSymbolicLink;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : errNotRegularFile;
    return 0;
}

// The mask can only be read by setting it, so it is 022 for a moment; a file created by another
// thread just then would get that mask. With a mask of 027, a new target gets 0666 & ~027 = 0640.
mode_t currentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void syncFolder(const std::string& path) { flushFolderOf(path); }

// The attributes of a regular file in the target's place, not of a file a link points to.
bool readReplacedStamp(const std::string& target, FileStamp& stamp) {
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && readFileStamp(target, stamp);
}

}  // namespace

int beginReplacement(const std::string& target, Replacement& file, bool replaceLink) {
    file = Replacement{};
    if (const int refused = checkTarget(target, replaceLink)) return refused;
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    std::string temp = folderOf(target) + tempPrefix(target) + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    }
    // Filled in only after the last step that can fail, so after a refusal abandonReplacement
    // finds no name to remove.
    file.target = target;
    file.tempPath = temp;
    file.stream = stream;
    file.replaceLink = replaceLink;
    return 0;
}

int flushReplacement(Replacement& file) {
    if (file.stream == nullptr) return EBADF;
    // The order counts: fflush hands stdio's buffer to the kernel, and only then can fsync bring
    // those bytes to the disk.
    if (std::fflush(file.stream) != 0) return errno;
    return ::fsync(::fileno(file.stream)) == 0 ? 0 : errno;
}

// `e` keeps the first failure and the later steps are skipped, but the stream is closed in either
// case and the temporary file is removed before the cause is returned.
int commitReplacement(Replacement& file, const FileStamp* keep) {
    if (file.stream == nullptr) return EBADF;
    int e = flushReplacement(file);
    const int fd = ::fileno(file.stream);
    // Checked again because the target may have become a link or a folder since beginReplacement.
    if (e == 0) e = checkTarget(file.target, file.replaceLink);
    if (e == 0) {
        FileStamp old;
        if (keep != nullptr) {
            if (!applyFileStamp(fd, *keep)) e = errno;
        } else if (readReplacedStamp(file.target, old)) {
            old.seconds = 0;
            struct stat st {};
            if (::fstat(fd, &st) == 0) {   // a replaced file keeps its attributes, not its time
                old.seconds = st.st_mtim.tv_sec;
                old.nanoseconds = st.st_mtim.tv_nsec;
            }
            if (!applyFileStamp(fd, old)) e = errno;
        } else if (::fchmod(fd, 0666 & ~currentUmask()) != 0) {
            e = errno;   // a new file gets the usual mode, not the temporary file's 0600
        }
    }
    // Closing can still report a failed write, so its result counts unless an earlier cause is
    // known. The stream is gone either way, hence the null pointer.
    if (std::fclose(file.stream) != 0 && e == 0) e = errno;
    file.stream = nullptr;
    if (e == 0 && ::rename(file.tempPath.c_str(), file.target.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlink(file.tempPath.c_str());
        return e;
    }
    syncFolder(file.target);
    // Without a name left, a later abandonReplacement has nothing to remove.
    file.tempPath.clear();
    return 0;
}

void writeBehind(int fd, std::int64_t written, std::int64_t& started) {
    constexpr std::int64_t step = 4 << 20;
    // With nothing started, 3 MiB written does nothing; at 5 MiB the range 0 to 5 MiB is started,
    // and the next start waits for 9 MiB.
    if (written - started < step) return;
    (void)::sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
    started = written;
}

// Looks at the owner's write bit, not at what the caller may do, because a rename needs no write
// permission on the file it replaces. A missing entry, a link or a folder gives 0 here.
int checkNotReadOnly(const std::string& target) {
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0
               ? EACCES
               : 0;
}

// May be called twice or after a commit, since both members are cleared once dealt with.
void abandonReplacement(Replacement& file) {
    if (file.stream != nullptr) std::fclose(file.stream);
    file.stream = nullptr;
    if (!file.tempPath.empty()) ::unlink(file.tempPath.c_str());
    file.tempPath.clear();
}

int checkRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted here, unlike in checkTarget.
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : errNotRegularFile;
}

int openInputDescriptor(const std::string& path, int& fd) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The type is
    // then tested on the open descriptor, so the file tested is the file read, and the flag is
    // cleared again.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int e = ::fstat(fd, &st) != 0  ? errno
            : S_ISDIR(st.st_mode)  ? EISDIR
            : !S_ISREG(st.st_mode) ? errNotRegularFile
                                   : 0;
    if (e == 0 && ::fcntl(fd, F_SETFL, 0) != 0) e = errno;
    if (e != 0) {
        ::close(fd);
        fd = -1;
    }
    return e;
}

int openInputFile(const std::string& path, std::FILE*& stream) {
    stream = nullptr;
    int fd = -1;
    if (const int e = openInputDescriptor(path, fd)) return e;
    // From here the stream owns the descriptor, and closing the stream closes both.
    if ((stream = ::fdopen(fd, "rb")) != nullptr) return 0;
    const int e = errno;
    ::close(fd);
    return e;
}

// Goes by the name alone, so it belongs before beginReplacement, whose own temporary file would
// match as well.
void removeStaleReplacements(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = tempPrefix(target);
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
            isTempSuffix(entry->d_name + prefix.size()))
            ::unlink((folder + entry->d_name).c_str());
    }
    ::closedir(listing);
}

// link cannot overwrite an existing name, so the new link is made under a temporary name and
// renamed over the target. `moved` tells the caller that `existing` is no longer there.
int keepAlsoAs(const std::string& existing, const std::string& target, bool& moved) {
    moved = false;
    struct stat from {}, to {};
    // Renaming one hard link onto another of the same file does nothing and would leave the
    // temporary link behind, so this case ends early.
    if (::stat(existing.c_str(), &from) == 0 && ::lstat(target.c_str(), &to) == 0 &&
        from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return 0;   // the target names the file already
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string start = folderOf(target) + tempPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[tempSuffixLength] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return errno;
        std::string link = start;
        // The terminating zero is left out, giving 62 letters: a byte of 200 picks index 14, "O".
        // The result passes isTempSuffix, so removeStaleReplacements can find a link left behind.
        for (unsigned char r : random) link += letters[r % (sizeof letters - 1)];
        if (::link(existing.c_str(), link.c_str()) != 0) {
            if (errno == EEXIST) continue;
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
                return errno;
            // No hard links here (or none allowed to this file): the file moves instead.
            if (::rename(existing.c_str(), target.c_str()) != 0) return errno;
            moved = true;
            syncFolder(target);
            return 0;
        }
        if (::rename(link.c_str(), target.c_str()) != 0) {
            const int e = errno;
            ::unlink(link.c_str());
            return e;
        }
        syncFolder(target);
        return 0;
    }
    return EEXIST;
}

int checkMayReplace(const std::string& path) {
    if (const int refused = checkTarget(path, false)) return refused;
    struct stat st {}, dir {};
    if (::lstat(path.c_str(), &st) != 0) return 0;   // no entry
    const std::string folder = folderOf(path);
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) return errno;
    const uid_t me = ::geteuid();
    // In a sticky folder only root, the file's owner and the folder's owner may rename over the
    // entry.
    if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && st.st_uid != me && dir.st_uid != me)
        return errStickyFolder;
    return 0;
}

int lockFile(const std::string& path, FileLock& lock) {
    lock = FileLock{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        // ELOOP can also come from too many links in the folder part of the path; lstat settles
        // whether the last name is a link.
        return e == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? errSymbolicLink : e;
    }
    struct stat held {}, named {};
    // The lock does not wait: a holder elsewhere gives errInUse at once. It belongs to the opened
    // file, not to its name, hence the comparison with the named entry below.
    int e = ::fstat(fd, &held) != 0   ? errno
            : S_ISDIR(held.st_mode)   ? EISDIR
            : !S_ISREG(held.st_mode)  ? errNotRegularFile
            : ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? (errno == EWOULDBLOCK ? errInUse : errno)
                                      : 0;
    // Another process may have replaced the file between the open and the lock.
    if (e == 0 && (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
                   named.st_ino != held.st_ino))
        e = errInUse;
    if (e == 0 && ::fcntl(fd, F_SETFL, 0) != 0) e = errno;
    if (e != 0) {
        ::close(fd);
        return e;
    }
    lock.fd = fd;
    return 0;
}

int lockFolder(const std::string& path, FileLock& lock) {
    lock = FileLock{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno == EWOULDBLOCK ? errInUse : errno;
        ::close(fd);
        return e;
    }
    lock.fd = fd;
    return 0;
}

// pread leaves the descriptor's offset alone, so calls do not disturb each other. If 10 bytes at
// position 100 first yield 4, the next round asks for 6 at 104. A short count means the end of the
// file or an error, without telling which.
std::size_t readLockedFile(const FileLock& lock, void* bytes, std::size_t count, long position) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(lock.fd, static_cast<char*>(bytes) + done, count - done,
                                  static_cast<off_t>(position) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void unlockFile(FileLock& lock) {
    if (lock.fd >= 0) ::close(lock.fd);   // closing the only descriptor releases the lock
    lock.fd = -1;
}

}  // namespace dos
