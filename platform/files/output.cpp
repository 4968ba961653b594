#include "platform/files/output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/folder_flush.h"

namespace dos {

namespace {

// Temporary names: ".NAME.~acad-tmp.XXXXXX" beside NAME, a name no user would choose.
constexpr std::string_view kTempMarker = ".~acad-tmp.";
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kNameLimit = 255;  // longest name component
constexpr std::size_t kBaseRoom = kNameLimit - 1 - kTempMarker.size() - kRandomLength;
constexpr char kRandomLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The folder of a name: the folder open as `dir`, or that of the path for AT_FDCWD.
int openFolderOf(int dir, const std::string& path) {
    if (dir != AT_FDCWD) return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string folder = folderOf(path);
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int statAt(int dir, const std::string& name, struct stat& st) {
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

// 64-bit FNV-1a of the bytes, as 16 hexadecimal digits.
std::string hashText(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    char text[17];
    for (int i = 15; i >= 0; --i, h >>= 4) text[i] = "0123456789abcdef"[h & 15];
    text[16] = 0;
    return text;
}

// ".NAME.~acad-tmp." of the temporary names beside `target`, without the folder. A base name
// too long for the component keeps its start and gets the hash of the whole name, so that two
// long names never share their temporary names.
std::string tempPrefix(const std::string& target) {
    std::string base = target.substr(folderOf(target).size());
    if (base.size() > kBaseRoom) base = base.substr(0, kBaseRoom - 17) + "~" + hashText(base);
    return "." + base + std::string(kTempMarker);
}

bool isRandomSuffix(const char* text) {
    std::size_t n = 0;
    for (; text[n] != 0; ++n)
        if (std::strchr(kRandomLetters, text[n]) == nullptr) return false;
    return n == kRandomLength;
}

// A fresh temporary name beside `target`; 0 or the cause.
int newTempName(const std::string& target, std::string& name) {
    unsigned char random[kRandomLength] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return errno;
    name = folderOf(target) + tempPrefix(target);
    for (const unsigned char r : random) name += kRandomLetters[r % (sizeof kRandomLetters - 1)];
    return 0;
}

// 0 when `target` may be replaced or created: what stands there is a regular file (or a link
// that is to be replaced).
int checkTargetType(int dir, const std::string& target, bool replaceLink) {
    struct stat st {};
    if (statAt(dir, target, st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode)) return replaceLink ? 0 : errSymbolicLink;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : errNotRegularFile;
    return 0;
}

// errStickyFolder when the folder's sticky bit keeps this user from renaming over the entry.
int checkSticky(int at, const std::string& path) {
    struct stat st {
    }, dir{};
    if (statAt(at, path, st) != 0) return 0;  // no entry
    const int folder = openFolderOf(at, path);
    if (folder < 0) return errno;
    const int looked = ::fstat(folder, &dir) == 0 ? 0 : errno;
    ::close(folder);
    if (looked != 0) return looked;
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && st.st_uid != me && dir.st_uid != me)
        return errStickyFolder;
    return 0;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}


// The paths of the temporary files open now, for the signal handler: set before the file is
// made, cleared once it has its name or is gone.
constexpr int kPendingSlots = 16;
std::atomic<char*> pendingTemps[kPendingSlots];

void notePending(const std::string& path) {
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (auto& slot : pendingTemps) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) return;
    }
    delete[] copy;  // more outputs at once than slots: that one is left to the next run
}

void forgetPending(const std::string& path) {
    for (auto& slot : pendingTemps) {
        char* held = slot.load();
        if (held != nullptr && path == held && slot.compare_exchange_strong(held, nullptr)) {
            delete[] held;
            return;
        }
    }
}

extern "C" void removePendingAndEnd(int signal) {
    for (auto& slot : pendingTemps)
        if (const char* path = slot.load()) ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // delivered as the handler returns
}

// Creates and locks a new temporary file beside `target`; 0 and `out` set, or the cause.
int createTemp(int dir, const std::string& target, Output& out) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path;
        if (const int e = newTempName(target, path)) return e;
        notePending(entryPath(dir, path));
        const int fd =
            ::openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int e = errno;
            forgetPending(entryPath(dir, path));
            if (e == EEXIST) continue;
            return e;
        }
        // A run cleaning up stale files may hold the new file's lock for a moment: try another.
        if (lockOpenFile(fd, dir, path) != 0) {
            struct stat made {
            }, named{};
            if (::fstat(fd, &made) == 0 && statAt(dir, path, named) == 0 &&
                made.st_ino == named.st_ino && made.st_dev == named.st_dev)
                ::unlinkat(dir, path.c_str(), 0);
            ::close(fd);
            forgetPending(entryPath(dir, path));
            continue;
        }
        out.tempPath = path;
        out.fd = fd;
        return 0;
    }
    return EEXIST;
}

// Removes `path` when it is a regular file of this user (any, for root) whose lock is free, or
// held by this process's lockFile (the further name of a file this run locked, which a killed
// run left: no other run works on it meanwhile).
void removeIfStale(int dir, const std::string& path) {
    const int fd =
        ::openat(dir, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    const uid_t me = ::geteuid();
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (me == 0 || st.st_uid == me) &&
        (lockOpenFile(fd, dir, path) == 0 || lockedHere(fd)))
        ::unlinkat(dir, path.c_str(), 0);
    ::close(fd);
}

// The names of the extended attributes of `path` (the entry itself): 0 and the names, each
// ended by a zero byte, or the cause.
int attributeNames(const std::string& path, std::vector<char>& names) {
    for (;;) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : errno;
        names.resize(static_cast<std::size_t>(size));
        if (size == 0) return 0;
        const ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;  // the list grew meanwhile: again
    }
}

// Gives the open file the extended attributes of `path`, its POSIX ACL among them
// (system.posix_acl_access). 0 or the cause: an attribute that cannot be kept fails the
// replacement rather than widening or losing access.
int copyAttributes(const std::string& path, int fd) {
    std::vector<char> names;
    if (const int e = attributeNames(path, names)) return e;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        }
        if (size < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return errno;
        }
        if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(size), 0) != 0) return errno;
    }
    return 0;
}

// The mode of a new file: the usual one, and no more than the file it is a copy of allows (a
// backup of a private file stays private).
mode_t newFileMode(const Output& out) {
    mode_t mode = 0666 & ~currentUmask();
    struct stat original {};
    if (!out.copyOf.empty() && ::stat(out.copyOf.c_str(), &original) == 0) mode &= original.st_mode;
    return mode;
}

// The POSIX ACL of `path`, if it has one, given to the open file: its mode's group bits are only
// the ACL's mask, so the copy of a file with an ACL takes the ACL itself. 0 or the cause.
int copyAccessAcl(const std::string& path, int fd) {
    constexpr const char* name = "system.posix_acl_access";
    char acl[4096];
    const ssize_t size = ::getxattr(path.c_str(), name, acl, sizeof acl);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    return ::fsetxattr(fd, name, acl, static_cast<std::size_t>(size), 0) == 0 ? 0 : errno;
}

// Owner, group, permissions, ACL and extended attributes of the file the output replaces (or
// of `keep`), given to the temporary file. 0 or the cause.
int giveAttributes(const Output& out, const FileStamp* keep) {
    struct stat old {};
    const bool replacing = statAt(out.dir, out.target, old) == 0 && S_ISREG(old.st_mode);
    // Before the mode, which then sets the ACL's mask from its group bits as they were.
    const int e = replacing            ? copyAttributes(entryPath(out.dir, out.target), out.fd)
                  : out.copyOf.empty() ? 0
                                       : copyAccessAcl(out.copyOf, out.fd);
    if (e != 0) return e;
    if (keep != nullptr) return applyFileStamp(out.fd, *keep);
    if (!replacing) return ::fchmod(out.fd, newFileMode(out)) == 0 || keepsNoModes(errno) ? 0 : errno;
    FileStamp stamp;
    if (!readFileStamp(out.fd, stamp)) return errno;  // a replaced file keeps its attributes, not its time
    stamp.mode = old.st_mode & 07777;
    stamp.owner = old.st_uid;
    stamp.group = old.st_gid;
    return applyFileStamp(out.fd, stamp);
}

void closeTemp(Output& out) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    unlockFile(out.targetLock);
}

}  // namespace

int checkOutput(const std::string& target, const OutputRules& rules) {
    return checkOutput(AT_FDCWD, target, rules);
}

int checkOutput(int dir, const std::string& target, const OutputRules& rules) {
    if (!rules.notInput.empty() && sameFile(rules.notInput, entryPath(dir, target))) return errIsInput;
    if (rules.refuseReadOnly && isReadOnly(dir, target)) return EACCES;
    if (const int e = checkTargetType(dir, target, rules.replaceLink)) return e;
    return checkSticky(dir, target);
}

int openOutput(const std::string& target, const OutputRules& rules, Output& out) {
    return openOutput(AT_FDCWD, target, rules, out);
}

int openOutput(int dir, const std::string& target, const OutputRules& rules, Output& out) {
    out = Output{};
    if (target.empty()) return EINVAL;
    if (const int e = checkOutput(dir, target, rules)) return e;
    struct stat st {};
    if (rules.lockTarget && statAt(dir, target, st) == 0 && S_ISREG(st.st_mode)) {
        const int e = lockFile(dir, target, out.targetLock);
        if (e == errInUse) return e;  // a file this user may not read is replaced unlocked
    }
    removeStaleOutputs(dir, target);
    if (const int e = createTemp(dir, target, out)) {
        unlockFile(out.targetLock);
        return e;
    }
    out.dir = dir;
    out.target = target;
    out.replaceLink = rules.replaceLink;
    out.copyOf = rules.copyOf;
    return 0;
}

int writeAll(int fd, std::string_view bytes, WriteProgress* progress) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (progress != nullptr) progress->written += n;
    }
    if (progress != nullptr) writeBehind(fd, *progress);
    return 0;
}

int writeAll(Output& out, std::string_view bytes) {
    if (out.cause == 0) out.cause = out.fd < 0 ? EBADF : writeAll(out.fd, bytes, &out.progress);
    return out.cause;
}

void writeBehind(int fd, WriteProgress& progress) {
    constexpr std::int64_t step = 4 << 20;
    if (progress.written - progress.started < step) return;
    (void)::sync_file_range(fd, progress.started, progress.written - progress.started,
                            SYNC_FILE_RANGE_WRITE);
    progress.started = progress.written;
}

void startWriteBack(Output& out) {
    if (out.fd < 0) return;
    (void)::sync_file_range(out.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    out.progress.started = out.progress.written;
}

int flushOutput(Output& out) {
    if (out.fd < 0) return EBADF;
    return ::fsync(out.fd) == 0 ? 0 : errno;
}

int commitOutput(Output& out, const FileStamp* keep) {
    if (out.fd < 0) return out.cause != 0 ? out.cause : EBADF;
    int e = out.cause;
    if (e == 0) e = flushOutput(out);
    if (e == 0) e = checkTargetType(out.dir, out.target, out.replaceLink);
    if (e == 0) e = giveAttributes(out, keep);
    // Renamed while its lock is held, so that no run takes it for a stale file meanwhile.
    if (e == 0 && ::renameat(out.dir, out.tempPath.c_str(), out.dir, out.target.c_str()) != 0)
        e = errno;
    if (e != 0) {
        abandonOutput(out);
        return e;
    }
    closeTemp(out);
    forgetPending(entryPath(out.dir, out.tempPath));
    out.folderCause = flushFolderAt(out.dir, out.target);
    out.tempPath.clear();
    return 0;
}

int completeOutput(Output& out, const FileStamp* keep) {
    if (out.fd < 0) return out.cause != 0 ? out.cause : EBADF;
    int e = out.cause;
    if (e == 0) e = giveAttributes(out, keep);
    if (e != 0) {
        abandonOutput(out);
        return e;
    }
    closeTemp(out);
    forgetPending(entryPath(out.dir, out.tempPath));
    return 0;
}

int renameOutput(Output& out, const std::string& path) {
    notePending(entryPath(out.dir, path));
    if (const int e = renameFile(out.dir, out.tempPath, path)) {
        forgetPending(entryPath(out.dir, path));
        return e;
    }
    forgetPending(entryPath(out.dir, out.tempPath));
    out.tempPath = path;
    return 0;
}

void abandonOutput(Output& out) {
    if (!out.tempPath.empty()) ::unlinkat(out.dir, out.tempPath.c_str(), 0);
    closeTemp(out);
    forgetPending(entryPath(out.dir, out.tempPath));
    out.tempPath.clear();
}

void removeStaleOutputs(const std::string& target) { removeStaleOutputs(AT_FDCWD, target); }

void removeStaleOutputs(int dir, const std::string& target) {
    removeStaleOutputs(dir, std::vector<std::string>{target});
}

void removeStaleOutputs(int dir, const std::vector<std::string>& targets,
                        const std::function<void(const std::string&)>& others) {
    if (targets.empty()) return;
    const std::string folder = folderOf(targets[0]);  // all of one folder
    std::vector<std::string> prefixes;
    for (const std::string& target : targets) prefixes.push_back(tempPrefix(target));
    const int fd = openFolderOf(dir, targets[0]);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (listing == nullptr) {
        if (fd >= 0) ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        bool stale = false;
        for (const std::string& prefix : prefixes)
            stale = stale || (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
                              isRandomSuffix(entry->d_name + prefix.size()));
        if (stale)
            removeIfStale(dir, folder + entry->d_name);
        else if (others)
            others(entry->d_name);
    }
    ::closedir(listing);
}

void removeOutputsOnSignals() {
    struct sigaction action {};
    action.sa_handler = removePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int checkMayReplace(const std::string& path) { return checkMayReplace(AT_FDCWD, path); }

int checkMayReplace(int dir, const std::string& name) {
    if (const int refused = checkTargetType(dir, name, false)) return refused;
    return checkSticky(dir, name);
}

}  // namespace dos
