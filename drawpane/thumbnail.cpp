// drawpane --thumbnail: the whole drawing as a small PNG, within a time and memory budget.
#include "drawpane/thumbnail.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/resource.h>
#include <ctime>
#include <unistd.h>

#include "drawpane/viewer.h"
#include "platform/files/files.h"
#include "platform/dos/program.h"
#include "platform/files/file_error.h"
#include "platform/win/raster.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAWPANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAWPANE_SANITIZED 1
#endif
#endif

namespace drawpane {
namespace {

// The deadline's signal carries the line to write, "drawpane: IN: not drawn within ...".
void onDeadline(int, siginfo_t* info, void*) {
    const std::string& line = *static_cast<const std::string*>(info->si_value.sival_ptr);
    (void)!::write(2, line.data(), line.size());
    ::_exit(1);
}

void onNoMemory() {
    static const char line[] = "drawpane: --thumbnail: out of memory; no thumbnail written\n";
    (void)!::write(2, line, sizeof line - 1);
    ::_exit(1);
}

// The thumbnail's budget from its start to end(): once its time is over the program ends with a
// line on standard error; the address space is held to the budget, and a failed allocation ends
// the program too (without a core file).
class Budget {
public:
    explicit Budget(const char* in)
        : late_(std::string("drawpane: ") + in + ": not drawn within " +
                std::to_string(kThumbnailMilliseconds) + " ms; no thumbnail written\n") {
        std::set_new_handler(onNoMemory);
        rlimit limit {};
#ifndef DRAWPANE_SANITIZED   // the sanitizers reserve terabytes of address space
        if (::getrlimit(RLIMIT_AS, &limit) == 0) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kThumbnailBytes);
            ::setrlimit(RLIMIT_AS, &limit);
        }
#endif
        limit = {0, 0};
        ::setrlimit(RLIMIT_CORE, &limit);
        struct sigaction action {};
        action.sa_sigaction = onDeadline;
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGALRM, &action, nullptr);
        sigevent event {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        event.sigev_value.sival_ptr = &late_;
        const itimerspec deadline{{0, 0}, {kThumbnailMilliseconds / 1000,
                                           kThumbnailMilliseconds % 1000 * 1000000}};
        timing_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0 &&
                  ::timer_settime(timer_, 0, &deadline, nullptr) == 0;
    }
    ~Budget() { end(); }
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;
    // 0, or the cause when the time could not be kept (no timer).
    int cause() const { return timing_ ? 0 : EAGAIN; }
    void end() {
        if (timing_) ::timer_delete(timer_);
        timing_ = false;
    }

private:
    std::string late_;
    timer_t timer_ {};
    bool timing_ = false;
};

// The part of the image that is not white ground; all of it when everything is.
QImage drawnPart(const QImage& image) {
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == qRgb(255, 255, 255)) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return image;
    return image.copy(left, top, right - left + 1, bottom - top + 1);
}

int fail(const char* file, const char* cause) {
    dos::reportFailure("drawpane", file, cause);
    return 1;
}

}  // namespace

int thumbnailPicture(const char* out, const char* in, int size) {
    if (dos::sameFile(out, in)) return fail(out, "is the input file; nothing written");
    Budget budget(in);
    if (const int e = budget.cause()) return fail(in, dos::fileErrorText(e));
    const char* cause = "";
    const win::HMETAFILE picture = readPicture(in, true, cause);
    if (!picture) return fail(in, cause);
    QImage image;
    const bool drawn = win::imageOfPicture(picture, size, size, setUpMapping, true, image);
    win::DeleteMetaFile(picture);
    std::string png;
    if (!drawn || !win::pngOfImage(drawnPart(image), png)) return fail(out, "image too large");
    budget.end();   // the output is written whole, or not at all
    const int e = win::writeFileReplacing(out, png.data(), png.size());
    return e == 0 ? 0 : fail(out, dos::fileErrorText(e));
}

}  // namespace drawpane
