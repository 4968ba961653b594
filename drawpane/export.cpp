// drawpane --export: the picture the viewer would show, written without a window.
#include <QBuffer>
#include <QImage>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "drawpane/dxf_reader.h"
#include "drawpane/viewer.h"
#include "platform/dos/names.h"
#include "platform/win/file.h"
#include "platform/win/raster.h"

namespace drawpane {

using namespace win;

HMETAFILE readPicture(const char* path) {
    if (looksLikeMetafile(path)) return GetMetaFile(path);
    const HFILE probe = _lopen(path, OF_READ);
    if (probe == HFILE_ERROR) return nullptr;
    _lclose(probe);
    // As a Read DXF paint: the pen on a paint context (which draws nowhere here), the metafile
    // recorded beside it.
    const HDC metafileDC = CreateMetaFile(nullptr);
    const HDC paintDC = CreateSurfaceDC(nullptr);
    setUpMapping(paintDC, kLogicalSize, kLogicalSize);
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(paintDC, pen);
    readDxfFile(path, paintDC, metafileDC);
    DeleteDC(paintDC);
    DeleteObject(pen);
    return CloseMetaFile(metafileDC);
}

namespace {

bool endsWith(const char* name, const char* ext) {
    const std::size_t n = std::strlen(name), e = std::strlen(ext);
    return n >= e && ::strcasecmp(name + n - e, ext) == 0;
}

int fail(const char* file, const char* cause) {
    std::fprintf(stderr, "drawpane: %s: %s\n", file, cause);
    return 1;
}

// Plays the picture under the viewer's mapping onto surface.
void playOnto(Surface* surface, HMETAFILE picture, int width, int height) {
    const HDC dc = CreateSurfaceDC(surface);
    setUpMapping(dc, width, height);
    PlayMetaFile(dc, picture);
    DeleteDC(dc);
}

int writeBytes(const char* out, const void* bytes, std::size_t size) {
    const int e = writeFileReplacing(out, bytes, size);
    return e == 0 ? 0 : fail(out, std::strerror(e));
}

int writePicture(const char* out, HMETAFILE picture, int width, int height) {
    if (endsWith(out, ".wmf")) {
        const HMETAFILE written = CopyMetaFile(picture, out);
        if (!written) return fail(out, std::strerror(GetLastError()));
        DeleteMetaFile(written);
        return 0;
    }
    if (endsWith(out, ".svg")) {
        SvgSurface svg(width, height);
        playOnto(&svg, picture, width, height);
        const std::string doc = svg.document();
        return writeBytes(out, doc.data(), doc.size());
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return fail(out, "image too large");
    image.fill(Qt::white);
    {
        RasterSurface raster(&image);
        playOnto(&raster, picture, width, height);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return fail(out, "PNG encoding failed");
    return writeBytes(out, png.constData(), static_cast<std::size_t>(png.size()));
}

}  // namespace

int exportPicture(const char* out, const char* in, int width, int height) {
    if (!endsWith(out, ".wmf") && !endsWith(out, ".svg") && !endsWith(out, ".png")) {
        std::fprintf(stderr, "drawpane: %s: the output name must end in .wmf, .svg or .png\n", out);
        return 2;
    }
    if (dos::sameFile(out, in)) return fail(out, "is the input file; nothing written");
    const HMETAFILE picture = readPicture(in);
    if (!picture) {
        const int e = GetLastError();
        return fail(in, e == EILSEQ ? "not a readable Windows metafile (damaged)" : std::strerror(e));
    }
    const int status = writePicture(out, picture, width, height);
    DeleteMetaFile(picture);
    return status;
}

}  // namespace drawpane
