#include "platform/dos/basic_file.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {
namespace {

constexpr std::size_t bufferSize = 1u << 16;

void failOutput(LineWriter& out, int cause) {
    if (out.cause == 0) out.cause = cause;
}

void flushBuffer(LineWriter& out) {
    std::string_view rest = out.buffer;
    while (!rest.empty() && out.cause == 0) {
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
        if (n < 0) in.cause = errno;
        in.ended = true;
        in.pos = in.len = 0;
        return false;
    }
    in.pos = 0;
    in.len = static_cast<std::size_t>(n);
    return true;
}

}  // namespace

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
    if (path.empty()) return in.cause = EINVAL;
    int fd = -1;
    if (const int cause = openInputDescriptor(path, fd)) return in.cause = cause;
    in.fd = fd;
    in.buffer.resize(bufferSize);
    return 0;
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
            in.cause = errLineTooLong;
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
    if (path.empty()) return out.cause = EINVAL;
    if (const int cause = beginReplacement(path, out.file))
        return out.cause = cause == ENOENT ? errNoSuchFolder : cause;
    out.buffer.reserve(bufferSize);
    return 0;
}

void writeText(LineWriter& out, std::string_view text) {
    if (out.cause != 0) return;
    out.buffer.append(text);
    if (out.buffer.size() >= bufferSize) flushBuffer(out);
}

int closeOutput(LineWriter& out) {
    if (out.file.stream == nullptr) return out.cause;
    flushBuffer(out);
    if (out.cause != 0) {
        abandonReplacement(out.file);
        return out.cause;
    }
    if (const int cause = commitReplacement(out.file)) failOutput(out, cause);
    return out.cause;
}

void abandonOutput(LineWriter& out) {
    abandonReplacement(out.file);
    out.buffer.clear();
}

}  // namespace dos
