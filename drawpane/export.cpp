// drawpane --export: the picture the viewer would show, written without a window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drawpane/dxf_reader.h"
#include "drawpane/viewer.h"
#include "platform/files/file_error.h"
#include "platform/files/input.h"
#include "platform/dos/names.h"
#include "platform/dos/program.h"
#include "platform/win/file.h"
#include "platform/win/raster.h"
#include "platform/files/files.h"

namespace drawpane {

using namespace win;

const char* readingFailure(int result, int cause) {
    if (result == dxfNotDxf) return "is not a DXF file";
    if (cause == dos::errNotRegularFile) return "is not a regular file";
    if (result == dxfRead && cause == EILSEQ) return "not a readable Windows metafile (damaged)";
    return dos::fileErrorText(cause);
}

int inputCause(const char* path) {
    int fd = -1;
    const int cause = dos::openInputDescriptor(path, fd);
    if (cause == 0) ::close(fd);
    return cause;
}

HMETAFILE readPicture(const char* path, bool whole, std::string& cause) {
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
    DxfReading reading;
    reading.whole = whole;
    const int result = dxfReader(path, paintDC, metafileDC, reading);
    DeleteDC(paintDC);
    DeleteObject(pen);
    const HMETAFILE picture = CloseMetaFile(metafileDC);
    if (result == dxfRead) return picture;
    DeleteMetaFile(picture);
    cause = result == dxfNotDrawing ? reading.refusal : readingFailure(result, reading.cause);
    return nullptr;
}

namespace {

bool endsWith(const char* name, const char* ext) {
    const std::size_t n = std::strlen(name), e = std::strlen(ext);
    return n >= e && ::strcasecmp(name + n - e, ext) == 0;
}

int fail(const char* file, const char* cause) {
    dos::reportFailure("drawpane", file, cause);
    return 1;
}

int writeBytes(const char* out, const std::string& bytes) {
    const int e = writeFileReplacing(out, bytes.data(), bytes.size());
    return e == 0 ? 0 : fail(out, std::strerror(e));
}

int writePicture(const char* out, HMETAFILE picture, int width, int height) {
    if (endsWith(out, ".wmf")) {
        const HMETAFILE written = CopyMetaFile(picture, out);
        if (!written) return fail(out, std::strerror(GetLastError()));
        DeleteMetaFile(written);
        return 0;
    }
    if (endsWith(out, ".svg")) return writeBytes(out, svgOfPicture(picture, width, height, setUpMapping));
    std::string png;
    if (!pngOfPicture(picture, width, height, setUpMapping, png)) return fail(out, "image too large");
    return writeBytes(out, png);
}

}  // namespace

const char* outputRefusal(const char* out) {
    struct stat st {};
    if (::lstat(out, &st) != 0) return nullptr;
    if (S_ISLNK(st.st_mode)) return "is a symbolic link: not replaced";
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? "is a directory: not replaced" : "is not a regular file: not replaced";
    return nullptr;
}

int exportPicture(const char* out, const char* in, int width, int height, bool whole) {
    if (!endsWith(out, ".wmf") && !endsWith(out, ".svg") && !endsWith(out, ".png")) {
        dos::reportFailure("drawpane", out, "the output name must end in .wmf, .svg or .png");
        return 2;
    }
    if (dos::sameFile(out, in)) return fail(out, "is the input file; nothing written");
    if (const char* refusal = outputRefusal(out)) return fail(out, refusal);
    std::string cause;
    const HMETAFILE picture = readPicture(in, whole, cause);
    if (!picture) return fail(in, cause.c_str());
    const int status = writePicture(out, picture, width, height);
    DeleteMetaFile(picture);
    return status;
}

}  // namespace drawpane
