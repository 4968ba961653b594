// Reads a DXF file as DRAWPANE's whole drawing (or, with --lines, its lines and polylines) into
// a memory metafile, then, with --redraw, plays the picture onto a 1000 x 1000 image as the
// window repaints it: fitted, and zoomed 8 times about the middle. Prints what it drew and the
// redraw times. Usage: bench_whole_read [--lines] [--redraw] FILE
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drawpane/dxf_reader.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace {

double redrawMilliseconds(win::HMETAFILE picture, int zoom) {
    QImage image(1000, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto start = std::chrono::steady_clock::now();
    {
        win::RasterSurface surface(&image);
        win::HDC dc = win::CreateSurfaceDC(&surface);
        win::SetMapMode(dc, win::MM_ANISOTROPIC);
        win::SetViewportExt(dc, 1000 * zoom, 1000 * zoom);
        win::SetWindowExt(dc, drawpane::kLogicalSize, drawpane::kLogicalSize);
        // The middle of the picture in the middle of the image.
        dc->viewportOrg = win::POINT{500 - 500 * zoom, 500 - 500 * zoom};
        win::PlayMetaFile(dc, picture);
        win::DeleteDC(dc);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    bool lines = false, redraw = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0) lines = true;
        else if (std::strcmp(argv[i], "--redraw") == 0) redraw = true;
        else path = argv[i];
    }
    if (!path) {
        std::fputs("usage: bench_whole_read [--lines] [--redraw] FILE\n", stderr);
        return 2;
    }
    win::HDC paintDC = win::CreateSurfaceDC(nullptr);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    drawpane::DxfReading reading;
    reading.whole = !lines;
    const int result = drawpane::readDxfDrawing(path, paintDC, metafileDC, reading);
    win::DeleteDC(paintDC);
    win::HMETAFILE picture = win::CloseMetaFile(metafileDC);
    if (result != drawpane::dxfRead) {
        std::fprintf(stderr, "bench_whole_read: %s: not read (%d, %s)\n", path, result, std::strerror(reading.cause));
        return 1;
    }
    std::printf("%ld drawn, %ld skipped, metafile %zu bytes\n", reading.drawn, reading.skipped,
                win::kMetaHeaderBytes + 2 * (picture->words + 3));
    if (redraw) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QGuiApplication app(argc, argv);  // fonts for the text
        std::printf("redraw fitted %.0f ms, zoomed 8x %.0f ms\n", redrawMilliseconds(picture, 1),
                    redrawMilliseconds(picture, 8));
    }
    win::DeleteMetaFile(picture);
    return 0;
}
