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
    case errSymbolicLink: case errNotRegularFile: return errBadFileName;
    case ENOENT: return errFileNotFound;
    case ENOTDIR: return errPathNotFound;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: return errPermissionDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return errDiskFull;
    case ENAMETOOLONG: case EISDIR: case EINVAL: case ELOOP: return errBadFileName;
    default: return errDeviceIo;
    }
}

void failOutput(LineWriter& out, int cause) {
    out.cause = cause;
    out.error = errorFromErrno(cause);
}

void flushBuffer(LineWriter& out) {
    std::string_view rest = out.buffer;
    while (!rest.empty() && out.error == errNone) {
        const ssize_t n = ::write(::fileno(out.file.stream), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failOutput(out, n < 0 ? errno : ENOSPC);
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
        if (n < 0) {
            in.cause = errno;
            in.error = errorFromErrno(errno);
        }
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
    case errStringTooLong: return "String too long";
    case errFileNotFound: return "File not found";
    case errDiskFull: return "Disk full";
    case errBadFileName: return "Bad file name";
    case errPermissionDenied: return "Permission denied";
    case errPathNotFound: return "Path not found";
    default: return "Device I/O error";
    }
}

std::string failureSubject(const std::string& name, int error, int cause) {
    if (cause == 0 || (error != errBadFileName && error != errDeviceIo)) return name;
    return name + ": " + fileErrorText(cause);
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

namespace {

// Position of the first '.' of the file name, npos when it has none.
std::size_t firstDotOfFileName(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    return name.find('.', slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

std::string withDefaultExtension(const std::string& name, const char* ext) {
    return firstDotOfFileName(name) == std::string::npos ? name + ext : name;
}

std::string withExtensionAtFirstDot(const std::string& name, const char* ext) {
    return name.substr(0, firstDotOfFileName(name)) + ext;
}

int openForInput(LineReader& in, const std::string& path) {
    in = LineReader {};
    if (path.empty()) return errBadFileName;
    int fd = -1;
    if (const int cause = openInputDescriptor(path, fd)) {
        in.cause = cause;
        return errorFromErrno(cause);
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
        if (line.size() > maxLineLength) {
            in.error = errStringTooLong;
            in.ended = true;
            in.pos = in.len = 0;
            return 0;
        }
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
    if (const int cause = beginReplacement(path, out.file)) {
        failOutput(out, cause);
        if (cause == ENOENT) out.error = errPathNotFound;  // no such directory
        return out.error;
    }
    out.buffer.reserve(bufferSize);
    return errNone;
}

void writeText(LineWriter& out, std::string_view text) {
    if (out.error != errNone) return;
    out.buffer.append(text);
    if (out.buffer.size() >= bufferSize) flushBuffer(out);
}

int closeOutput(LineWriter& out) {
    if (out.file.stream == nullptr) return out.error;
    flushBuffer(out);
    if (out.error != errNone) {
        abandonReplacement(out.file);
        return out.error;
    }
    if (const int cause = commitReplacement(out.file)) failOutput(out, cause);
    return out.error;
}

void abandonOutput(LineWriter& out) {
    abandonReplacement(out.file);
    out.buffer.clear();
}

}  // namespace dos
