// drawpane --export: the picture the viewer would show, written without a window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "drawpane/dxf_reader.h"
#include "drawpane/viewer.h"
#include "drawpane/whole_picture.h"
#include "platform/files/file_error.h"
#include "platform/files/input.h"
#include "platform/dos/names.h"
#include "platform/dos/program.h"
#include "platform/win/file.h"
#include "platform/win/raster.h"
#include "platform/files/files.h"

namespace drawpane {

using namespace win;

// Turns an input path into a picture and writes it as a metafile, SVG or PNG, with failures put
// into words. exportPicture checks the output name, has readPicture make a metafile handle and
// fill the DxfReading, then picks the writer: writeWhole when the reading holds a whole picture
// and the output is not .wmf, else writePicture. The handle belongs to whoever called readPicture.
// readingFailure looks at the reader's result and a few special causes before it falls back on the
// general text for the cause.
const char* readingFailure(int result, int cause) {
    if (result == dxfNotDxf) return "is not a DXF file";
    if (result == dxfBinaryDxf) return "is a binary DXF file: only the whole drawing reads it";
    if (cause == dos::errNotRegularFile) return "is not a regular file";
    if (result == dxfRead && cause == EILSEQ) return "not a readable Windows metafile (damaged)";
    return dos::fileErrorText(cause);
}

// Opens the path and closes it again just to learn whether it can be read: 0 when it opened, else
// the cause. readPicture and printInfo ask this first, before they create a device context.
int inputCause(const char* path) {
    int fd = -1;
    const int cause = dos::openInputDescriptor(path, fd);
    if (cause == 0) ::close(fd);
    return cause;
}

// Returns a handle the caller must delete, or null with `cause` set. A metafile input comes back
// as loaded and leaves `reading` and `faults` as they were; for a drawing `faults` is filled even
// when the reading fails.
HMETAFILE readPicture(const char* path, DxfReading& reading, std::string& cause, std::string* faults) {
    if (const int e = inputCause(path)) {
        cause = readingFailure(dxfNotOpened, e);
        return nullptr;
    }
    if (looksLikeMetafile(path)) {
        const HMETAFILE picture = GetMetaFile(path);
        if (!picture) cause = readingFailure(dxfRead, GetLastError());
        return picture;
    }
    // As a Read DXF paint: the pen on a paint context (which draws nowhere here), the metafile
    // recorded beside it.
    const HDC metafileDC = CreateMetaFile(nullptr);
    const HDC paintDC = CreateSurfaceDC(nullptr);
    setUpMapping(paintDC, kLogicalSize, kLogicalSize);
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(paintDC, pen);
    const int result = dxfReader(path, paintDC, metafileDC, reading);
    // The context goes before the pen, since GDI does not delete a pen that is still selected into
    // one.
    DeleteDC(paintDC);
    DeleteObject(pen);
    // Closing ends the recording and yields the handle whatever the result was, so a failed
    // reading has a metafile to delete below.
    const HMETAFILE picture = CloseMetaFile(metafileDC);
    if (faults) *faults = readingFaults(reading);
    if (result == dxfRead) return picture;
    DeleteMetaFile(picture);
    cause = result == dxfNotDrawing ? reading.refusal : readingFailure(result, reading.cause);
    return nullptr;
}

namespace {

bool endsWith(const char* name, const char* ext) {
    const std::size_t n = std::strlen(name), e = std::strlen(ext);
    // The length test keeps the pointer from starting before the name. Case is ignored, so
    // PLAN.WMF counts as .wmf.
    return n >= e && ::strcasecmp(name + n - e, ext) == 0;
}

int fail(const char* file, const char* cause) {
    dos::reportFailure("drawpane", file, cause);
    return 1;
}

int writeBytes(const char* out, const std::string& bytes) {
    const int e = writeFileReplacing(out, bytes.data(), bytes.size());
    return e == 0 ? 0 : fail(out, dos::fileErrorText(e));
}

int writePicture(const char* out, HMETAFILE picture, int width, int height) {
    if (endsWith(out, ".wmf")) {
        // The copy writes the file and returns a second handle. Deleting that one frees the
        // handle, not the file on disk, and `picture` stays with the caller.
        const HMETAFILE written = CopyMetaFile(picture, out);
        if (!written) return fail(out, dos::fileErrorText(GetLastError()));
        DeleteMetaFile(written);
        return 0;
    }
    if (endsWith(out, ".svg")) return writeBytes(out, svgOfPicture(picture, width, height, setUpMapping));
    std::string png;
    if (!pngOfPicture(picture, width, height, setUpMapping, png)) return fail(out, "image too large");
    return writeBytes(out, png);
}

// The whole drawing in proportion on its ground, as PNG or SVG; what cut it short in `cut`.
int writeWhole(const char* out, const WholePicture& picture, int width, int height, Ground ground, std::string& cut) {
    const WholeMapping mapping = fitWhole(picture.extents, width, height, true);
    Rendered rendered;
    if (endsWith(out, ".svg")) {
        const std::string svg = svgWhole(picture, width, height, mapping, ground, rendered);
        cut = rendered.cut;
        return writeBytes(out, svg);
    }
    std::string png;
    // The drawing happens inside the callback, so `rendered` holds its outcome only once
    // imageAsPng has returned; `cut` is taken from it after that.
    const bool made = imageAsPng(
        width, height, [&](QImage& image) {
            rendered = renderWhole(picture, image, mapping, ground);
        },
        png);
    cut = rendered.cut;
    return made ? writeBytes(out, png) : fail(out, "image too large");
}

}  // namespace

int exportPicture(const char* out, const char* in, int width, int height, bool whole, Ground ground, const char* layout) {
    if (!endsWith(out, ".wmf") && !endsWith(out, ".svg") && !endsWith(out, ".png")) {
        dos::reportFailure("drawpane", out, "the output name must end in .wmf, .svg or .png");
        return 2;
    }
    // Writing replaces the output, so an output that is also the input would cost the user the
    // drawing.
    if (dos::sameFile(out, in)) return fail(out, "is the input file; nothing written");
    std::string cause;
    DxfReading reading;
    reading.whole = whole;
    reading.layout = layout;
    std::string faults;
    const HMETAFILE picture = readPicture(in, reading, cause, &faults);
    if (!picture) return fail(in, cause.c_str());
    std::string cut = reading.cut;
    int status = 0;
    // A .wmf output takes the recorded metafile even for a whole drawing; width, height and ground
    // then have no effect.
    if (reading.picture && !endsWith(out, ".wmf")) {
        std::string drawnCut;
        status = writeWhole(out, *reading.picture, width, height, ground, drawnCut);
        // A reason from the reading wins; the one from drawing only fills an empty place.
        if (cut.empty()) cut = drawnCut;
    } else {
        status = writePicture(out, picture, width, height);
    }
    DeleteMetaFile(picture);
    // A picture cut short, or one of a file with faults, is written, and said so.
    if (status == 0 && !cut.empty()) return fail(in, cut.c_str());
    // Reached only when nothing was cut short, so a cut hides the faults. Either way the status is
    // 1 although the output exists.
    if (status == 0 && !faults.empty()) return fail(in, faults.c_str());
    return status;
}

}  // namespace drawpane
