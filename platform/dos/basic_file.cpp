#include "platform/dos/basic_file.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {
namespace {

constexpr std::size_t bufferSize = 1u << 16;

int errorFromErrno(int e) {
    switch (e) {
    case ENOENT: return errFileNotFound;
    case ENOTDIR: return errPathNotFound;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: return errPermissionDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return errDiskFull;
    case ENAMETOOLONG: case EISDIR: case EINVAL: case ELOOP: return errBadFileName;
    default: return errDeviceIo;
    }
}

void flushBuffer(LineWriter& out) {
    std::string_view rest = out.buffer;
    while (!rest.empty() && out.error == errNone) {
        const ssize_t n = ::write(out.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.error = n < 0 ? errorFromErrno(errno) : errDiskFull;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    out.buffer.clear();
}

// Reads the next buffer; false at the end of the file or after a failure.
bool refill(LineReader& in) {
    if (in.ended) return false;
    ssize_t n;
    do n = ::read(in.fd, in.buffer.data(), in.buffer.size());
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) in.error = errorFromErrno(errno);
        in.ended = true;
        in.pos = in.len = 0;
        return false;
    }
    in.pos = 0;
    in.len = static_cast<std::size_t>(n);
    return true;
}

}  // namespace

const char* errorName(int error) {
    switch (error) {
    case errOverflow: return "Overflow";
    case errFileNotFound: return "File not found";
    case errDiskFull: return "Disk full";
    case errBadFileName: return "Bad file name";
    case errPermissionDenied: return "Permission denied";
    case errPathNotFound: return "Path not found";
    default: return "Device I/O error";
    }
}

std::string hostPath(const std::string& dosName) {
    std::string path = dosName;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string trimBlanks(std::string_view entry) {
    const auto first = entry.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = entry.find_last_not_of(' ');
    return std::string(entry.substr(first, last - first + 1));
}

std::string withDefaultExtension(const std::string& name, const char* ext) {
    return name.find('.') == std::string::npos ? name + ext : name;
}

std::string withExtensionAtFirstDot(const std::string& name, const char* ext) {
    return name.substr(0, name.find('.')) + ext;
}

int openForInput(LineReader& in, const std::string& path) {
    in = LineReader {};
    if (path.empty()) return errBadFileName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return errBadFileName;
    }
    in.fd = fd;
    in.buffer.resize(bufferSize);
    return errNone;
}

int readLine(LineReader& in, std::string& line) {
    line.clear();
    bool any = false;  // a byte of this line was seen in an earlier buffer
    for (;;) {
        if (in.pos == in.len && !refill(in)) return any ? 1 : 0;
        const char* start = in.buffer.data() + in.pos;
        const char* end = in.buffer.data() + in.len;
        const char* p = start;
        while (p < end && *p != '\r' && *p != '\n' && *p != '\x1a') ++p;
        line.append(start, static_cast<std::size_t>(p - start));
        in.pos = static_cast<std::size_t>(p - in.buffer.data());
        if (p == end) {
            any = any || p > start;
            continue;
        }
        if (*p == '\x1a') {
            in.ended = true;
            in.pos = in.len = 0;
            return any || p > start ? 1 : 0;
        }
        ++in.pos;
        // CR LF is one line end, even when the LF starts the next buffer.
        if (*p == '\r' && (in.pos < in.len || refill(in)) && in.buffer[in.pos] == '\n') ++in.pos;
        return 1;
    }
}

void closeInput(LineReader& in) {
    if (in.fd >= 0) ::close(in.fd);
    in.fd = -1;
}

int createForOutput(LineWriter& out, const std::string& path) {
    out = LineWriter {};
    if (path.empty()) return errBadFileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno == ENOENT ? errPathNotFound : errorFromErrno(errno);  // no directory
    out.fd = fd;
    out.buffer.reserve(bufferSize);
    return errNone;
}

void writeText(LineWriter& out, std::string_view text) {
    if (out.error != errNone) return;
    out.buffer.append(text);
    if (out.buffer.size() >= bufferSize) flushBuffer(out);
}

int closeOutput(LineWriter& out) {
    if (out.fd < 0) return out.error;
    flushBuffer(out);
    if (::close(out.fd) != 0 && out.error == errNone) out.error = errorFromErrno(errno);
    out.fd = -1;
    return out.error;
}

}  // namespace dos
