// The whole drawing in the window's way of drawing it: read once into its items, then drawn
// fitted on a W x H image (the sharp picture), and for each of a few wheel notches the scaled
// copy of the last picture (what the window shows at once) and the sharp picture of the new
// view. Prints the read time and the median and worst of each.
// Usage: bench_whole_view [--size WxH] [--notches N] FILE
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drawpane/dxf_reader.h"
#include "drawpane/whole_picture.h"
#include "platform/win/metafile.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Figures {
    std::vector<double> ms;
    void print(const char* what) {
        std::sort(ms.begin(), ms.end());
        std::printf("%s: median %.1f ms, worst %.1f ms (%zu)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    int width = 1200, height = 800, notches = 8;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (std::strcmp(argv[i], "--notches") == 0 && i + 1 < argc) notches = std::atoi(argv[++i]);
        else path = argv[i];
    }
    if (!path) {
        std::fputs("usage: bench_whole_view [--size WxH] [--notches N] FILE\n", stderr);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);  // fonts for the text
    const auto readStart = Clock::now();
    win::HDC paintDC = win::CreateSurfaceDC(nullptr);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    drawpane::DxfReading reading;
    reading.whole = true;
    const int result = drawpane::readDxfDrawing(path, paintDC, metafileDC, reading);
    win::DeleteDC(paintDC);
    win::DeleteMetaFile(win::CloseMetaFile(metafileDC));
    if (result != drawpane::dxfRead || !reading.picture) {
        std::fprintf(stderr, "bench_whole_view: %s: not read\n", path);
        return 1;
    }
    const double readMs = since(readStart);
    const drawpane::WholePicture& picture = *reading.picture;
    std::printf("%ld drawn, %zu items, %zu points; read %.0f ms\n", reading.drawn, picture.items.size(),
                picture.points.size(), readMs);

    QImage last(width, height, QImage::Format_RGB32), next(width, height, QImage::Format_RGB32);
    drawpane::WholeMapping m = drawpane::fitWhole(picture.extents, width, height, true);
    auto start = Clock::now();
    drawpane::Rendered r = renderWhole(picture, last, m, drawpane::Ground::dark);
    std::printf("fitted: %.0f ms%s%s\n", since(start), r.cut.empty() ? "" : "; ", r.cut.c_str());

    Figures copies, sharp;
    for (int i = 0; i < notches; ++i) {
        // A notch in (or, the second half, out) about a point left of the middle.
        const double f = i < notches / 2 ? 1.25 : 0.8, ax = width * 0.4, ay = height * 0.5;
        start = Clock::now();
        {
            QPainter p(&next);
            p.fillRect(next.rect(), Qt::black);
            p.drawImage(QRectF(ax - f * ax, ay - f * ay, f * width, f * height), last);
        }
        copies.ms.push_back(since(start));
        m = drawpane::WholeMapping{m.sx * f, m.sy * f, ax - f * (ax - m.ox), ay - f * (ay - m.oy)};
        start = Clock::now();
        r = renderWhole(picture, next, m, drawpane::Ground::dark);
        sharp.ms.push_back(since(start));
        std::swap(last, next);
    }
    copies.print("scaled copy after a notch");
    sharp.print("sharp picture after a notch");
    return 0;
}
