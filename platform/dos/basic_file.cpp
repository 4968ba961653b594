#include "platform/dos/basic_file.h"

#include "platform/files/files.h"
#include "platform/files/input.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {
namespace {

constexpr std::size_t kBufferSize = 1u << 16;

void failOutput(LineWriter& out, int cause) {
    if (out.cause == 0) out.cause = cause;
}

// Writes the bytes to the file, starting their disk writes as the file grows; the first
// failure is kept.
void writeBytes(LineWriter& out, std::string_view rest) {
    if (out.cause == 0) failOutput(out, writeAll(out.file, rest));
}

void flushBuffer(LineWriter& out) {
    writeBytes(out, out.buffer);
    out.buffer.clear();
}

// The first CR, LF or 1Ah of [p, end), or end: eight bytes at a time, each word tested for a
// byte equal to one of the three (a zero byte of the word xor the value).
const char* findLineEnd(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t found =
            hasZero(word ^ (ones * '\r')) | hasZero(word ^ (ones * '\n')) |
            hasZero(word ^ (ones * 0x1a));
        if (found != 0) return p + std::countr_zero(found) / 8;
    }
    while (p < end && *p != '\r' && *p != '\n' && *p != '\x1a') ++p;
    return p;
}

// Bytes of a word equal to c, as the high bit of each such byte.
std::uint64_t bytesEqual(std::uint64_t word, char c) {
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t v = word ^ (0x0101010101010101u * static_cast<unsigned char>(c));
    return ~(((v & lows) + lows) | v | lows);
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
    in = LineReader{};
    if (path.empty()) return in.cause = EINVAL;
    int fd = -1;
    if (const int cause = openInputDescriptor(path, fd)) return in.cause = cause;
    in.fd = fd;
    in.buffer.resize(kBufferSize);
    return 0;
}

int readLine(LineReader& in, std::string& line) {
    line.clear();
    bool any = false;  // a byte of this line was seen in an earlier buffer
    for (;;) {
        if (in.pos == in.len && !refill(in)) return any ? 1 : 0;
        const char* start = in.buffer.data() + in.pos;
        const char* end = in.buffer.data() + in.len;
        const char* p = findLineEnd(start, end);
        line.append(start, static_cast<std::size_t>(p - start));
        in.pos = static_cast<std::size_t>(p - in.buffer.data());
        if (line.size() > kMaxLineLength) {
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

int readLine(LineReader& in, std::string_view& line, std::string& spill) {
    const char* start = in.buffer.data() + in.pos;
    const char* end = in.buffer.data() + in.len;
    const char* p = findLineEnd(start, end);
    // A line and its end inside the buffer: CR LF, or a lone LF, or a CR with a byte after it.
    const bool whole = p < end && *p != '\x1a' && (*p == '\n' || p + 1 < end);
    if (!whole || static_cast<std::size_t>(p - start) > kMaxLineLength) {
        const int got = readLine(in, spill);
        line = spill;
        return got;
    }
    line = std::string_view(start, static_cast<std::size_t>(p - start));
    in.pos = static_cast<std::size_t>(p - in.buffer.data()) + 1;
    if (*p == '\r' && *(p + 1) == '\n') ++in.pos;
    return 1;
}

bool isPlainLineFile(const LineReader& in) {
    // Lines end in CR LF only when every LF follows a CR and every CR is followed by an LF. A
    // line is no longer than kMaxLineLength when every aligned block of `block` bytes holds an
    // LF: two LF are then less than 2 * block bytes apart.
    constexpr std::size_t block = (kMaxLineLength + 1) / 2;
    constexpr std::size_t chunkSize = 16 * block;
    static_assert(chunkSize % 8 == 0);
    std::vector<char> chunk(chunkSize);
    std::uint64_t crBefore = 0;  // 0x80 when the byte before the word is CR
    char last = '\n';            // an empty file is plain
    for (off_t at = 0;; at += static_cast<off_t>(chunkSize)) {
        ssize_t n;
        do n = ::pread(in.fd, chunk.data(), chunkSize, at);
        while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        if (n == 0) break;
        const std::size_t got = static_cast<std::size_t>(n);
        if (std::memchr(chunk.data(), '\x1a', got) != nullptr) return false;
        for (std::size_t b = 0; b < got; b += block)
            if (std::memchr(chunk.data() + b, '\n', std::min(block, got - b)) == nullptr)
                return false;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(got),
                  chunk.begin() + static_cast<std::ptrdiff_t>((got + 7) / 8 * 8), '\0');
        for (std::size_t i = 0; i < got; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, chunk.data() + i, sizeof word);
            const std::uint64_t cr = bytesEqual(word, '\r');
            if (bytesEqual(word, '\n') != ((cr << 8) | crBefore)) return false;
            crBefore = cr >> 56;
        }
        last = chunk[got - 1];
        if (got < chunkSize) break;
    }
    return crBefore == 0 && last == '\n';
}

void closeInput(LineReader& in) {
    if (in.fd >= 0) ::close(in.fd);
    in.fd = -1;
}

int createForOutput(LineWriter& out, const std::string& path, const OutputRules& rules) {
    out = LineWriter{};
    if (int cause = openOutput(path, rules, out.file)) {
        // EACCES for a file that is not read-only: its folder takes no new file.
        if (cause == EACCES && !isReadOnly(path)) cause = errFolderNotWritable;
        return out.cause = cause == ENOENT ? errNoSuchFolder : cause;
    }
    out.buffer.reserve(kBufferSize);
    return 0;
}

void writeText(LineWriter& out, std::string_view text) {
    if (out.cause != 0) return;
    if (out.buffer.empty() && text.size() >= kBufferSize) {
        writeBytes(out, text);  // a whole buffer's worth already: written without a copy
        return;
    }
    out.buffer.append(text);
    if (out.buffer.size() >= kBufferSize) flushBuffer(out);
}

int flushLines(LineWriter& out) {
    if (out.file.fd < 0) return out.cause;
    flushBuffer(out);
    if (out.cause == 0) failOutput(out, flushOutput(out.file));
    return out.cause;
}

int closeOutput(LineWriter& out) {
    if (out.file.fd < 0) return out.cause;
    flushBuffer(out);
    if (out.cause != 0) {
        abandonOutput(out.file);
        return out.cause;
    }
    failOutput(out, commitOutput(out.file));
    return out.cause;
}

int copyRestOfFile(LineReader& in, LineWriter& out) {
    writeText(out, std::string_view(in.buffer.data() + in.pos, in.len - in.pos));
    in.pos = in.len = 0;
    flushBuffer(out);
    bool kernelCopies = true;
    while (out.cause == 0) {
        const int to = out.file.fd;
        // in steps, so that the disk writes of one overlap the copy of the next
        ssize_t n = kernelCopies ? ::copy_file_range(in.fd, nullptr, to, nullptr, 8 << 20, 0)
                                 : ::read(in.fd, in.buffer.data(), in.buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && kernelCopies && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            kernelCopies = false;  // not between these two files: through the buffer
            continue;
        }
        if (n < 0) return (kernelCopies ? out.cause : in.cause) = errno;
        if (n == 0) break;
        if (kernelCopies) {
            out.file.progress.written += n;
            writeBehind(to, out.file.progress);
        } else {
            writeText(out, std::string_view(in.buffer.data(), static_cast<std::size_t>(n)));
        }
    }
    in.ended = true;
    return out.cause;
}

void abandonOutput(LineWriter& out) {
    abandonOutput(out.file);
    out.buffer.clear();
}

}  // namespace dos
