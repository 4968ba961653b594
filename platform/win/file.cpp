/*
 * Serves read-only files through small integer handles, each an index into a shared table of open
 * files. _lread copies from a 64 KB buffer per file and refills it at the file position when that
 * lies outside the buffer. _llseek changes just the position, so the buffer survives a seek.
 * Failures of system calls in opening and reading are kept in lastError.
 */
#include "platform/win/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


namespace win {

namespace {

struct OpenFile {
    // A negative fd marks a free slot.
    int fd = -1;
    long position = 0;
    long bufferStart = 0;
    long bufferLength = 0;
    int error = 0;  // errno of a failed read: every later read fails with it
    std::unique_ptr<char[]> buffer;
};
constexpr long kBufferBytes = 1 << 16;

// Opening a file may grow the vector, so a pointer from lookup must not be kept across _lopen.
std::vector<OpenFile> files;
int lastError = 0;

OpenFile* lookup(HFILE h) {
    if (h < 0 || static_cast<std::size_t>(h) >= files.size() || files[h].fd < 0) return nullptr;
    return &files[h];
}

}  // namespace

int GetLastError() { return lastError; }
void SetLastError(int error) { lastError = error; }

HFILE _lopen(const char* path, int) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno);
        return HFILE_ERROR;
    }
    struct stat st {};
    // The cause is saved in e because close may overwrite errno.
    const int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR
                                              : !S_ISREG(st.st_mode)  ? EINVAL
                                                                      : 0;
    if (e != 0) {
        ::close(fd);
        SetLastError(e);
        return HFILE_ERROR;
    }
    // The lowest free slot is taken, so the number of a closed handle comes back for a later file.
    std::size_t h = 0;
    while (h < files.size() && files[h].fd >= 0) ++h;
    if (h == files.size()) files.emplace_back();
    files[h] = OpenFile{fd, 0, 0, 0, 0, std::make_unique<char[]>(kBufferBytes)};
    return static_cast<HFILE>(h);
}

int _lread(HFILE h, void* out, UINT count) {
    OpenFile* f = lookup(h);
    if (!f) return HFILE_ERROR;
    if (f->error != 0) {
        SetLastError(f->error);
        return HFILE_ERROR;
    }
    char* dest = static_cast<char*>(out);
    UINT done = 0;
    while (done < count) {
        // An empty buffer (length 0) fails this test at every position, which forces the first
        // fill.
        if (f->position < f->bufferStart || f->position >= f->bufferStart + f->bufferLength) {
            ssize_t n;
            do n = ::pread(f->fd, f->buffer.get(), kBufferBytes, f->position);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                f->error = errno;
                SetLastError(errno);
                return HFILE_ERROR;
            }
            f->bufferStart = f->position;
            f->bufferLength = n;
            if (n == 0) break;
        }
        const long offset = f->position - f->bufferStart;
        // With 10 bytes wanted at position 65530 of a buffer starting at 0, this takes 6; the next
        // round refills at 65536 and takes 4.
        const long take = std::min<long>(count - done, f->bufferLength - offset);
        std::memcpy(dest + done, f->buffer.get() + offset, static_cast<std::size_t>(take));
        done += static_cast<UINT>(take);
        f->position += take;
    }
    return static_cast<int>(done);
}

long _llseek(HFILE h, long offset, int origin) {
    OpenFile* f = lookup(h);
    if (!f) return HFILE_ERROR;
    long base = 0;
    if (origin == FILE_CURRENT) base = f->position;
    else if (origin == FILE_END) {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return HFILE_ERROR;
        base = static_cast<long>(st.st_size);
    }
    // A target before the start leaves the position alone; one past the end is accepted, and reads
    // there return 0.
    if (base + offset < 0) return HFILE_ERROR;
    f->position = base + offset;
    return f->position;
}

HFILE _lclose(HFILE h) {
    OpenFile* f = lookup(h);
    if (!f) return HFILE_ERROR;
    ::close(f->fd);
    *f = OpenFile{};
    return 0;
}

}  // namespace win
