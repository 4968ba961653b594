/*
 * Copies a file through an Output that is committed only once the bytes are written and the stamp
 * is ready. A failure before that abandons the output and returns its cause, so the target name
 * keeps what it held.
 */
#include "platform/dos/filecopy.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/input.h"
#include "platform/dos/output.h"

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

int copyFile(const std::string& from, const std::string& to, bool replaceLink) {
    OutputRules rules;
    rules.notInput = from;
    rules.replaceLink = replaceLink;
    struct stat old {};
    // Looked up before the commit, since afterwards the name stands for the new file and the old
    // owner and mode could not be read.
    const bool replacing = ::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    Output copy;
    if (const int e = openOutput(to, rules, copy)) return e;
    int in = -1;
    if (const int e = openInputDescriptor(from, in)) {
        abandonOutput(copy);
        return e;
    }
    struct stat src {}, made {};
    // The cause is held in e before close runs, which could change errno.
    const int e = ::fstat(in, &src) != 0 || ::fstat(copy.fd, &made) != 0 ? errno : copyBytes(in, copy);
    ::close(in);
    if (e != 0) {
        abandonOutput(copy);
        return e;
    }
    // The source's date; the replaced file's owner and permissions, as when COPY writes into it.
    FileStamp stamp;
    stamp.seconds = src.st_mtim.tv_sec;
    stamp.nanoseconds = src.st_mtim.tv_nsec;
    const struct stat& kept = replacing ? old : src;
    // A new file takes just the permission bits, so a source mode of 04755 becomes 0755; a
    // replaced file keeps its set-id and sticky bits too.
    stamp.mode = kept.st_mode & (replacing ? 07777u : 0777u);
    stamp.owner = replacing ? old.st_uid : made.st_uid;
    stamp.group = replacing ? old.st_gid : made.st_gid;
    return commitOutput(copy, &stamp);
}

}  // namespace dos
