#include "platform/dos/replace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// Longest base name kept in a temporary name, so that ".NAME.XXXXXX" fits a name component.
constexpr std::size_t tempBaseLimit = 240;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// 0 when `target` may be replaced or created.
int checkTarget(const std::string& target, bool replaceLink) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode)) return replaceLink ? 0 : errSymbolicLink;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : errNotRegularFile;
    return 0;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void syncFolder(const std::string& path) {
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The attributes of a regular file in the target's place, not of a file a link points to.
bool readReplacedStamp(const std::string& target, FileStamp& stamp) {
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && readFileStamp(target, stamp);
}

}  // namespace

const char* fileErrorText(int cause) {
    switch (cause) {
    case errSymbolicLink: return "is a symbolic link (nothing is written through one)";
    case errNotRegularFile: return "not a regular file";
    default: return std::strerror(cause);
    }
}

int beginReplacement(const std::string& target, Replacement& file, bool replaceLink) {
    file = Replacement{};
    if (const int refused = checkTarget(target, replaceLink)) return refused;
    const auto slash = target.find_last_of('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > tempBaseLimit) base.resize(tempBaseLimit);
    std::string temp = folderOf(target) + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    }
    file.target = target;
    file.tempPath = temp;
    file.stream = stream;
    file.replaceLink = replaceLink;
    return 0;
}

int commitReplacement(Replacement& file, const FileStamp* keep) {
    if (file.stream == nullptr) return EBADF;
    int e = std::fflush(file.stream) == 0 ? 0 : errno;
    const int fd = ::fileno(file.stream);
    if (e == 0 && ::fsync(fd) != 0) e = errno;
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
    if (std::fclose(file.stream) != 0 && e == 0) e = errno;
    file.stream = nullptr;
    if (e == 0 && ::rename(file.tempPath.c_str(), file.target.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlink(file.tempPath.c_str());
        return e;
    }
    syncFolder(file.target);
    file.tempPath.clear();
    return 0;
}

void abandonReplacement(Replacement& file) {
    if (file.stream != nullptr) std::fclose(file.stream);
    file.stream = nullptr;
    if (!file.tempPath.empty()) ::unlink(file.tempPath.c_str());
    file.tempPath.clear();
}

int checkRegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : errNotRegularFile;
}

int openInputDescriptor(const std::string& path, int& fd) {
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
    if ((stream = ::fdopen(fd, "rb")) != nullptr) return 0;
    const int e = errno;
    ::close(fd);
    return e;
}

}  // namespace dos
