// drawpane --thumbnail: the whole drawing as a small PNG, within a time budget and for inputs up to
// a size.
#include "drawpane/thumbnail.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

#include "drawpane/viewer.h"
#include "drawpane/whole_picture.h"
#include "platform/files/files.h"
#include "platform/dos/program.h"
#include "platform/files/file_error.h"
#include "platform/win/raster.h"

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

// The thumbnail's time from its start to end(): once it is over the program ends with a line on
// standard error; a failed allocation ends it too.
class Budget {
public:
    explicit Budget(const char* in)
        : late_(std::string("drawpane: ") + in + ": not drawn within " +
                std::to_string(kThumbnailMilliseconds) + " ms; no thumbnail written\n") {
        std::set_new_handler(onNoMemory);
        struct sigaction action {};
        action.sa_sigaction = onDeadline;
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGALRM, &action, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        event.sigev_value.sival_ptr = &late_;
        const itimerspec deadline{{0, 0}, {kThumbnailMilliseconds / 1000, kThumbnailMilliseconds % 1000 * 1000000}};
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
    timer_t timer_{};
    bool timing_ = false;
};

// width x height: the longer side `size`, the other in the drawing's proportions.
void proportionedSize(const DrawingExtents& e, int size, int& width, int& height) {
    const double w = e.extMaxX - e.extMinX, h = e.extMaxY - e.extMinY;
    width = height = size;
    if (!(w > 0 && h > 0)) return;
    if (w > h) height = std::max(1, static_cast<int>(std::lround(size * h / w)));
    else width = std::max(1, static_cast<int>(std::lround(size * w / h)));
}

int fail(const char* file, const char* cause) {
    dos::reportFailure("drawpane", file, cause);
    return 1;
}

}  // namespace

int thumbnailPicture(const char* out, const char* in, int size) {
    if (dos::sameFile(out, in)) return fail(out, "is the input file; nothing written");
    struct stat st {};
    if (::stat(in, &st) == 0 && st.st_size > kThumbnailInputBytes)
        return fail(in, "larger than 32 MB; no thumbnail written");
    Budget budget(in);
    if (const int e = budget.cause()) return fail(in, dos::fileErrorText(e));
    std::string cause;
    DxfReading reading;
    reading.whole = true;
    reading.pictureOnly = true;
    const win::HMETAFILE picture = readPicture(in, reading, cause);
    if (!picture) return fail(in, cause.c_str());
    std::string png;
    bool made = false;
    if (reading.picture) {
        // as the export draws it, on an image of the drawing's proportions
        const WholePicture& whole = *reading.picture;
        int width = 0, height = 0;
        proportionedSize(whole.extents, size, width, height);
        const WholeMapping mapping = fitWhole(whole.extents, width, height, true);
        made = win::imageAsPng(
            width, height, [&](QImage& image) {
                renderWhole(whole, image, mapping, Ground::dark);
            },
            png);
    } else {
        made = win::pngOfPicture(picture, size, size, setUpMapping, png);  // a metafile
    }
    win::DeleteMetaFile(picture);
    if (!made) return fail(out, "image too large");
    budget.end();  // the output is written whole, or not at all
    const int e = win::writeFileReplacing(out, png.data(), png.size());
    return e == 0 ? 0 : fail(out, dos::fileErrorText(e));
}

}  // namespace drawpane
