#include "revshift/shell/backup.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include "platform/files/files.h"
#include "platform/dos/names.h"

namespace dos {
namespace {

constexpr std::size_t nameLimit = 255;   // longest name of one folder entry
constexpr char nextMarker[] = ".acad-emco-next";
constexpr char previousMarker[] = ".acad-emco-prev";
constexpr char keptForAttribute[] = "user.acad-emco.drawing";

struct Split {
    std::string folder;   // with its trailing '/', or empty
    std::string base;
};

Split split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {{}, path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string hashText(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;   // FNV-1a
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// ".NAME" + marker beside `path`; a name that would not fit keeps its start and a hash of the
// whole, filling the limit exactly.
std::string markedName(const std::string& path, const std::string& marker) {
    const Split parts = split(path);
    std::string name = "." + parts.base + marker;
    if (name.size() > nameLimit) {
        const std::string hash = "~" + hashText(parts.base);
        name =
            "." + parts.base.substr(0, nameLimit - 1 - hash.size() - marker.size()) + hash + marker;
    }
    return parts.folder + name;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool sameFileEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder of `path` opened for a flush or a lock; -1 with errno set when it cannot be.
int openFolderOf(const std::string& path) {
    const Split parts = split(path);
    const char* folder = parts.folder.empty() ? "." : parts.folder.c_str();
    return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int renameOrCause(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchangeNames(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// A link that the file system or its rules (protected hard links, a file of another user)
// refuse, as opposed to a failure of the folder.
bool linkRefused(int cause) {
    return cause == EPERM || cause == EOPNOTSUPP || cause == EMLINK || cause == ENOSYS;
}

bool exchangeUnsupported(int cause) {
    return cause == EINVAL || cause == ENOSYS || cause == EOPNOTSUPP;
}

constexpr int noExchange = -100;   // never an errno value

// Replacement and target exchange their names, then the previous file (now under the next name)
// becomes the backup. noExchange, with nothing changed, where names cannot be exchanged.
int exchangeIntoPlace(const std::string& next, const std::string& target, const std::string& backup,
                      bool& backupFailed) {
    if (int cause = exchangeNames(next, target)) {
        if (exchangeUnsupported(cause)) return noExchange;
        ::unlink(next.c_str());
        return cause;
    }
    if (int cause = moveOnto(next, backup)) {
        backupFailed = true;
        if (exchangeNames(next, target) == 0) ::unlink(next.c_str());
        return cause;
    }
    return 0;
}

}   // namespace

int holdFolderOf(const std::string& path, FileLock& lock) {
    lock = FileLock{};
    const int fd = openFolderOf(path);
    if (fd < 0) return errno;
    // Other holders keep it for a few renames, so it is tried again soon, then less often; one
    // that keeps it far longer is stuck.
    constexpr long firstPause = 20'000, lastPause = 2'000'000, patience = 30'000'000'000;   // ns
    int cause = errInUse;
    for (long waited = 0, pause = firstPause; waited < patience; waited += pause) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.fd = fd;
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            cause = errno;
            break;
        }
        const timespec step {0, pause};
        ::nanosleep(&step, nullptr);
        pause = std::min(2 * pause, lastPause);
    }
    ::close(fd);
    return cause;
}

int recordKeptFor(int fd, const std::string& name) {
    return ::fsetxattr(fd, keptForAttribute, name.data(), name.size(), 0) == 0 ? 0 : errno;
}

int readKeptFor(const std::string& path, std::string& name) {
    char value[nameLimit + 1];
    const ssize_t n = ::lgetxattr(path.c_str(), keptForAttribute, value, sizeof value - 1);
    if (n < 0) return errno;
    name.assign(value, static_cast<std::size_t>(n));
    return 0;
}

namespace {

// Calls `visit` with the name and status of each regular file of the folder of `path` whose name
// up to its last dot equals `stem` without regard to case, but `path` itself.
template <typename Visit>
void visitStem(const std::string& path, const std::string& stem, Visit visit) {
    const Split parts = split(path);
    DIR* listing = ::opendir(parts.folder.empty() ? "." : parts.folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == parts.base || ::strcasecmp(splitPath(name).name.c_str(), stem.c_str()) != 0)
            continue;
        struct stat st {};
        if (::lstat((parts.folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) visit(name, st);
    }
    ::closedir(listing);
}

}  // namespace

std::string otherFileOfStem(const std::string& path, const std::string& stem,
                            const std::string& besides) {
    const std::string other = split(besides).base;
    std::string first;
    visitStem(path, stem, [&](const std::string& name, const struct stat&) {
        if (name != other && (first.empty() || name < first)) first = name;
    });
    return first.empty() ? first : split(path).folder + first;
}

bool linkedWithinStem(const std::string& path, const std::string& stem) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0 || own.st_nlink < 2) return false;
    bool linked = false;
    visitStem(path, stem, [&](const std::string&, const struct stat& st) {
        linked = linked || sameFileEntry(st, own);
    });
    return linked;
}

bool lockedByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool namesOneFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sameFileEntry(sa, sb);
}

std::string nextNameOf(const std::string& target) { return markedName(target, nextMarker); }

std::string previousNameOf(const std::string& backup) { return markedName(backup, previousMarker); }

std::string targetOfLeftover(const std::string& path) {
    const Split parts = split(path);
    const std::string& name = parts.base;
    const std::string marker = nextMarker;
    if (name.size() >= nameLimit || name.size() <= marker.size() + 1 || name[0] != '.' ||
        !endsWith(name, marker))
        return {};
    return parts.folder + name.substr(1, name.size() - 1 - marker.size());
}

int moveToNextName(Output& file) { return renameOutput(file, nextNameOf(file.target)); }

int moveOnto(const std::string& from, const std::string& to) {
    if (int cause = renameOrCause(from, to)) return cause;
    if (namesOneFile(from, to)) ::unlink(from.c_str());
    return 0;
}

int installKeepingBackup(Output& file, const FileStamp& keep, const std::string& backup,
                         FileLock& folder, bool& backupFailed) {
    backupFailed = false;
    const std::string& target = file.target;
    const std::string next = file.tempPath;
    if (const int e = completeOutput(file, &keep)) return e;   // the time set after the last write
    file.tempPath.clear();
    const std::string previous = previousNameOf(backup);
    int cause = ::link(target.c_str(), previous.c_str()) == 0 ? 0 : errno;
    bool moved = false;
    if (linkRefused(cause)) {
        cause = exchangeIntoPlace(next, target, backup, backupFailed);
        if (cause != noExchange) return cause;   // done, or failed with the target as it was
        moved = true;
        cause = renameOrCause(target, previous);
    }
    if (cause != 0) {
        ::unlink(next.c_str());
        backupFailed = true;
        return cause;
    }
    // The second name lasts before the target changes. From here the previous file under its
    // hidden name, still locked by the caller, keeps the backup name for this target: the folder
    // is free for others.
    unlockFile(folder);
    flushFolderOf(target);
    if ((cause = renameOrCause(next, target)) != 0) {
        if (moved)
            (void)renameOrCause(previous, target);
        else
            ::unlink(previous.c_str());
        ::unlink(next.c_str());
        return cause;
    }
    if ((cause = moveOnto(previous, backup)) != 0) {
        backupFailed = true;
        (void)renameOrCause(previous, target);   // the previous file back under its name
        return cause;
    }
    return 0;
}

}   // namespace dos
