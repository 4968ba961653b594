/*
 * Copies a file in two phases. prepareCopy opens the output, moves the bytes, flushes them and
 * works out the stamp; commitCopy or abandonCopy then settles the result. The caller has a copy to
 * settle only after prepareCopy returned 0.
 */
#include "platform/files/filecopy.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/input.h"

namespace dos {

namespace {

int copyBytes(int in, Output& out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int e = writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) return e;
    }
}

}  // namespace

int prepareCopy(const std::string& from, const std::string& to, bool replaceLink, PreparedCopy& copy) {
    copy = PreparedCopy{};
    OutputRules rules;
    rules.notInput = from;
    rules.copyOf = from;
    rules.replaceLink = replaceLink;
    struct stat old {};
    // Looked up before openOutput, and with lstat, so a link in the target's place counts as a new
    // file and lends no owner or permissions.
    const bool replacing = ::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (const int e = openOutput(to, rules, copy.out)) return e;
    int in = -1;
    if (const int e = openInputDescriptor(from, in)) {
        abandonOutput(copy.out);
        return e;
    }
    struct stat src {
    }, made{};
    // Asking the open descriptors ties date and permissions to the very file the bytes come from.
    // The cause is stored before close can change errno.
    int e = ::fstat(in, &src) != 0 || ::fstat(copy.out.fd, &made) != 0 ? errno : copyBytes(in, copy.out);
    ::close(in);
    if (e == 0) e = flushOutput(copy.out);
    if (e != 0) {
        abandonOutput(copy.out);
        return e;
    }
    // The source's date; the replaced file's owner and permissions, as when COPY writes into it.
    copy.stamp.seconds = src.st_mtim.tv_sec;
    copy.stamp.nanoseconds = src.st_mtim.tv_nsec;
    const struct stat& kept = replacing ? old : src;
    // An existing target with 04755 keeps all of it; a new copy of a 04755 source gets 0755,
    // without the setuid bit.
    copy.stamp.mode = kept.st_mode & (replacing ? 07777u : 0777u);
    copy.stamp.owner = replacing ? old.st_uid : made.st_uid;
    copy.stamp.group = replacing ? old.st_gid : made.st_gid;
    return 0;
}

int commitCopy(PreparedCopy& copy) { return commitOutput(copy.out, &copy.stamp); }

void abandonCopy(PreparedCopy& copy) { abandonOutput(copy.out); }

}  // namespace dos
