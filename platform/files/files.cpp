/*
 * Renames, deletes and compares files through Linux calls. Forms that take plain paths pass
 * AT_FDCWD to the forms with a folder descriptor, so both keep the same rules. sameFile follows
 * symbolic links, while deleteFile, sameEntry and the read-only test look at the link itself.
 */
#include "platform/files/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

int renameFile(const std::string& from, const std::string& to) {
    return renameFile(AT_FDCWD, from, to);
}

int renameFile(int dir, const std::string& from, const std::string& to) {
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These three mean the flag is not supported here. Another error, EEXIST among them, is the
    // real answer and must not lead to a weaker method.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target too.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0)
        return ::unlinkat(dir, from.c_str(), 0) == 0 ? 0 : errno;
    // EMLINK means the file can take no further link, which a plain rename does not need.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
    // Neither (FAT through FUSE): the folder's lock keeps other runs out between look and rename.
    struct stat st {};
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    // Only ENOENT shows that the name is free; renameat would silently replace a target that is
    // there.
    if (errno != ENOENT) return errno;
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

bool isReadOnlyMode(unsigned mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

bool isReadOnly(const std::string& path) { return isReadOnly(AT_FDCWD, path); }

bool isReadOnly(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isReadOnlyMode(st.st_mode);
}

int deleteFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // unlink asks for write permission on the folder, not on the file, so without this test a 0444
    // file would be deleted.
    if (isReadOnlyMode(st.st_mode)) return EACCES;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

void reportOversizeWritesAsFailures() { std::signal(SIGXFSZ, SIG_IGN); }

void reportClosedPipeWritesAsFailures() { std::signal(SIGPIPE, SIG_IGN); }

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string folderToOpen(const std::string& path) {
    std::string folder = folderOf(path);
    return folder.empty() ? "." : folder;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Inode numbers repeat from one device to another, so both must agree.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameEntry(const std::string& a, const std::string& b) { return sameEntry(AT_FDCWD, a, b); }

bool sameEntry(int dir, const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::fstatat(dir, a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(dir, b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Two hard links also share device and inode, but their link count is at least 2. A file with
    // a further hard link therefore gives false even when a and b reach the same entry.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_nlink < 2;
}

std::string entryPath(int dir, const std::string& name) {
    // Folder descriptor 5 and "A.dat" give "/proc/self/fd/5/A.dat", usable only while the
    // descriptor stays open.
    return dir == AT_FDCWD ? name : "/proc/self/fd/" + std::to_string(dir) + "/" + name;
}

}  // namespace dos
