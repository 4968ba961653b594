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

constexpr std::size_t kNameLimit = 255;  // longest name of one folder entry
constexpr char kNextMarker[] = ".acad-emco-next";
constexpr char kPreviousMarker[] = ".acad-emco-prev";
constexpr char recordMarker[] = ".acad-emco-for";
constexpr char kKeptForAttribute[] = "user.acad-emco.drawing";
constexpr char recordSeparator = '/';  // never in a name

struct Split {
    std::string folder;  // with its trailing '/', or empty
    std::string base;
};

Split split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {{}, path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string hashText(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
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
    if (name.size() > kNameLimit) {
        const std::string hash = "~" + hashText(parts.base);
        name =
            "." + parts.base.substr(0, kNameLimit - 1 - hash.size() - marker.size()) + hash + marker;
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

int statAt(int dir, const std::string& name, struct stat& st) {
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

int renameOrCause(int dir, const std::string& from, const std::string& to) {
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

int exchangeNames(int dir, const std::string& a, const std::string& b) {
    return ::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

std::vector<std::string> splitRecord(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(recordSeparator, at), text.size());
        if (end > at) names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// A link that the file system or its rules (protected hard links, a file of another user)
// refuse, as opposed to a failure of the folder.
bool linkRefused(int cause) {
    return cause == EPERM || cause == EOPNOTSUPP || cause == EMLINK || cause == ENOSYS;
}

bool exchangeUnsupported(int cause) {
    return cause == EINVAL || cause == ENOSYS || cause == EOPNOTSUPP;
}

constexpr int kNoExchange = -100;  // never an errno value

// Replacement and target exchange their names, then the previous file (now under the next name)
// becomes the backup. kNoExchange, with nothing changed, where names cannot be exchanged.
int exchangeIntoPlace(int dir, const std::string& next, const std::string& target,
                      const std::string& backup, bool& backupFailed) {
    if (int cause = exchangeNames(dir, next, target)) {
        if (exchangeUnsupported(cause)) return kNoExchange;
        ::unlinkat(dir, next.c_str(), 0);
        return cause;
    }
    if (int cause = moveOnto(dir, next, backup)) {
        backupFailed = true;
        if (exchangeNames(dir, next, target) == 0) ::unlinkat(dir, next.c_str(), 0);
        return cause;
    }
    return 0;
}

}  // namespace

int holdFolder(int dir, FileLock& lock) {
    lock = FileLock{};
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Other holders keep it for a few renames, so it is tried again soon, then less often; one
    // that keeps it far longer is stuck.
    constexpr long firstPause = 20'000, lastPause = 2'000'000, patience = 30'000'000'000;  // ns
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
        const timespec step{0, pause};
        ::nanosleep(&step, nullptr);
        pause = std::min(2 * pause, lastPause);
    }
    ::close(fd);
    return cause;
}

bool recordNames(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

int recordKeptFor(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    std::vector<std::string> names;
    // Other names of the file (hard links) keep theirs: the backup holds the original of each.
    if (st.st_nlink > 1) {
        std::vector<char> value(64 * 1024);
        const ssize_t n = ::fgetxattr(fd, kKeptForAttribute, value.data(), value.size());
        if (n < 0 && errno != ENODATA) return errno;
        if (n > 0) names = splitRecord(std::string(value.data(), static_cast<std::size_t>(n)));
    }
    if (recordNames(names, name)) return 0;
    names.push_back(name);
    std::string text;
    for (const std::string& each : names) text += (text.empty() ? "" : "/") + each;
    return ::fsetxattr(fd, kKeptForAttribute, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

std::string recordFileOf(const std::string& backup) { return markedName(backup, recordMarker); }

namespace {

int readRecordFile(int dir, const std::string& backup, std::vector<std::string>& names) {
    const int fd = ::openat(dir, recordFileOf(backup).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ENODATA : errno;
    char value[4096];
    const ssize_t n = ::pread(fd, value, sizeof value, 0);
    const int cause = n < 0 ? errno : 0;
    ::close(fd);
    if (cause != 0) return cause;
    names = splitRecord(std::string(value, static_cast<std::size_t>(n)));
    return names.empty() ? ENODATA : 0;
}

}  // namespace

int readKeptFor(int dir, const std::string& name, std::vector<std::string>& names,
                bool recordFile) {
    names.clear();
    std::vector<char> value(64 * 1024);
    const ssize_t n = ::lgetxattr(entryPath(dir, name).c_str(), kKeptForAttribute, value.data(),
                                  value.size());
    if (n < 0 && errno == ENOTSUP && recordFile) return readRecordFile(dir, name, names);
    if (n < 0) return errno;
    names = splitRecord(std::string(value.data(), static_cast<std::size_t>(n)));
    return 0;
}

int writeRecordFile(int dir, const std::string& backup, const std::string& drawing) {
    Output record;
    if (int cause = openOutput(dir, recordFileOf(backup), {.lockTarget = false}, record))
        return cause;
    if (int cause = writeAll(record, drawing)) {
        abandonOutput(record);
        return cause;
    }
    return commitOutput(record);
}


namespace {

// Calls `visit` with the name and status of each regular file of the folder of `path` whose name
// up to its last dot equals `stem` without regard to case, but `path` itself.
// Calls `visit` with the name and status of each regular file of the folder whose name passes
// `wanted`.
template <typename Wanted, typename Visit>
void visitFolder(int dir, Wanted wanted, Visit visit) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (listing == nullptr) {
        if (fd >= 0) ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!wanted(name)) continue;
        struct stat st {};
        if (statAt(dir, name, st) == 0 && S_ISREG(st.st_mode)) visit(name, st);
    }
    ::closedir(listing);
}

bool ofStem(const std::string& name, const std::string& stem) {
    return ::strcasecmp(splitPath(name).name.c_str(), stem.c_str()) == 0;
}

// The name `path` stands for as a hidden name with `marker` (markedName), in the same folder;
// "" for other names and names shortened by a hash.
std::string unmarkedBy(const std::string& path, const std::string& marker) {
    const Split parts = split(path);
    const std::string& name = parts.base;
    if (name.size() >= kNameLimit || name.size() <= marker.size() + 1 || name[0] != '.' ||
        !endsWith(name, marker))
        return {};
    return parts.folder + name.substr(1, name.size() - 1 - marker.size());
}

// The name a hidden name from nextNameOf or previousNameOf stands for.
std::string unmarked(const std::string& name) {
    const std::string next = unmarkedBy(name, kNextMarker);
    return next.empty() ? unmarkedBy(name, kPreviousMarker) : next;
}

}  // namespace

std::string otherFileOfStem(int dir, const std::string& name, const std::string& stem,
                            const std::string& besides) {
    std::string first;
    visitFolder(
        dir, [&](const std::string& each) { return each != name && ofStem(each, stem); },
        [&](const std::string& each, const struct stat&) {
            if (each != besides && (first.empty() || each < first)) first = each;
        });
    return first;
}

bool linkedWithinStem(int dir, const std::string& name, const std::string& stem) {
    struct stat own {};
    if (statAt(dir, name, own) != 0 || own.st_nlink < 2) return false;
    bool linked = false;
    visitFolder(
        dir, [&](const std::string& each) { return each != name && ofStem(each, stem); },
        [&](const std::string&, const struct stat& st) { linked = linked || sameFileEntry(st, own); });
    return linked;
}

bool mayWaitForStem(const std::string& name, const std::string& stem) {
    const std::string plain = unmarked(name);
    return !plain.empty() && ofStem(plain, stem);
}

bool lockedByAnother(int dir, const std::string& name) {
    const int fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held =
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && !lockedHere(fd);
    ::close(fd);
    return held;
}

bool namesOneFile(int dir, const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return statAt(dir, a, sa) == 0 && statAt(dir, b, sb) == 0 && sameFileEntry(sa, sb);
}

std::string nextNameOf(const std::string& target) { return markedName(target, kNextMarker); }

std::string previousNameOf(const std::string& backup) { return markedName(backup, kPreviousMarker); }

std::string targetOfLeftover(const std::string& path) { return unmarkedBy(path, kNextMarker); }

std::string backupOfLeftover(const std::string& path) { return unmarkedBy(path, kPreviousMarker); }

int moveToNextName(Output& file) { return renameOutput(file, nextNameOf(file.target)); }

int moveOnto(int dir, const std::string& from, const std::string& to) {
    if (int cause = renameOrCause(dir, from, to)) return cause;
    if (namesOneFile(dir, from, to)) ::unlinkat(dir, from.c_str(), 0);
    return 0;
}

int installKeepingBackup(Output& file, const FileStamp& keep, const std::string& backup,
                         FileLock& folder, bool& backupFailed) {
    backupFailed = false;
    const int dir = file.dir;
    const std::string& target = file.target;
    const std::string next = file.tempPath;
    if (const int e = completeOutput(file, &keep)) return e;  // the time set after the last write
    file.tempPath.clear();
    const std::string previous = previousNameOf(backup);
    int cause = ::linkat(dir, target.c_str(), dir, previous.c_str(), 0) == 0 ? 0 : errno;
    bool moved = false;
    if (linkRefused(cause)) {
        cause = exchangeIntoPlace(dir, next, target, backup, backupFailed);
        if (cause != kNoExchange) return cause;  // done, or failed with the target as it was
        moved = true;
        cause = renameFile(dir, target, previous);  // the folder's lock held: no other run
    }
    if (cause != 0) {
        ::unlinkat(dir, next.c_str(), 0);
        backupFailed = true;
        return cause;
    }
    // The second name lasts before the target changes. From here the previous file under its
    // hidden name, still locked by the caller, keeps the backup name for this target: the folder
    // is free for others.
    unlockFile(folder);
    flushFolderAt(dir, target);
    if ((cause = renameOrCause(dir, next, target)) != 0) {
        if (moved)
            (void)renameOrCause(dir, previous, target);
        else
            ::unlinkat(dir, previous.c_str(), 0);
        ::unlinkat(dir, next.c_str(), 0);
        return cause;
    }
    if ((cause = moveOnto(dir, previous, backup)) != 0) {
        backupFailed = true;
        (void)renameOrCause(dir, previous, target);  // the previous file back under its name
        return cause;
    }
    return 0;
}

}  // namespace dos
